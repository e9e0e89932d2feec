// The rules and texts of the questions pages ask, apart from the engine:
// when a page's dialogs may be stopped, who a dialog says asks, and what
// the credentials dialog says.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/credentials_question.hpp"
#include "shell/dialog_asker.hpp"
#include "shell/dialog_flood.hpp"

namespace quillon::shell::dialogs {
namespace {

using namespace std::chrono_literals;
using Next = DialogFlood::Next;

// A run is a row of dialogs with at most five seconds between an answer and the next question.
TEST(DialogFlood, offers_a_stop_from_the_third_dialog_of_a_run) {
  // Each step: seconds from the last answer to the next question, whether
  // the user then stops more, what the page's question meets.
  struct Step {
    int gap_seconds;
    bool stop;
    Next next;
  };
  // Traced through: the gaps 0, 1 and 5 make three dialogs of one run, so the third offers the
  // stop. The gap of 6 starts a new run at one, and its third dialog is where the user stops. From
  // then on time changes nothing, as the 60 seconds show.
  const Step steps[] = {
      {0, false, Next::ask},  // the first
      {1, false, Next::ask},
      {5, false, Next::ask_offering_stop},  // the third, at the longest gap of a run
      {0, false, Next::ask_offering_stop},
      {6, false, Next::ask},  // a pause ends the run
      {0, false, Next::ask},
      {0, true, Next::ask_offering_stop},  // stopped here ...
      {0, false, Next::answer_at_once},    // ... so the next are answered at once
      {60, false, Next::answer_at_once},   // however long the page waits
  };
  DialogFlood flood;
  auto now = DialogFlood::Clock::time_point{} + 1h;
  int index = 0;
  for (const Step& step : steps) {
    now += std::chrono::seconds(step.gap_seconds);
    // The question comes at the same moment as its answer here, so the gap measured next time is
    // exactly the one in the table.
    const Next next = flood.asked(now);
    EXPECT_EQ(next, step.next) << "step " << index;
    // Only a dialog that was shown has an answer from the user; reporting one for a question
    // answered at once would feed the rules an event that did not happen.
    if (next != Next::answer_at_once) flood.answered(now, step.stop);
    ++index;
  }
}

TEST(DialogFlood, shows_dialogs_again_after_a_navigation_and_keeps_the_run_going) {
  DialogFlood flood;
  auto now = DialogFlood::Clock::time_point{} + 1h;
  // Three dialogs with no gap reach the offer, and the third answer, where i is 2, accepts it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(flood.asked(now), Next::answer_at_once);
    flood.answered(now, /*stop_more=*/i == 2);
  }
  ASSERT_EQ(flood.asked(now), Next::answer_at_once);
  // Navigation lifts the stop but not the count, so a question one second later meets the offer
  // and not a plain dialog.
  flood.navigated();
  // A page that reloads itself to ask again is still offered the stop.
  EXPECT_EQ(flood.asked(now + 1s), Next::ask_offering_stop);
}

// A page's message carries its ticket in front: the mark, the ticket, the mark again, then the
// text. Redeeming splits off that front part and looks up the origin.
TEST(DialogTickets, tell_the_origin_they_were_issued_to_once) {
  DialogTickets tickets;
  const auto workspace = tickets.issue("https://tech.quillon.example");
  const auto frame = tickets.issue("https://other.quillon.example");
  ASSERT_TRUE(workspace && frame);
  EXPECT_EQ(workspace->size(), 32u);
  // Two tickets held together must differ, or a frame could be shown under the other's origin.
  EXPECT_NE(*workspace, *frame);
  const std::string mark(ticket_mark);

  auto asker = tickets.redeem(mark + *frame + mark + "Which unit?");
  EXPECT_EQ(asker.origin, "https://other.quillon.example");
  EXPECT_EQ(asker.message, "Which unit?");
  // Used once: the same ticket again tells nothing.
  asker = tickets.redeem(mark + *frame + mark + "Which unit?");
  // The origin is gone but the front part is still cut off, so the user does not see a spent
  // ticket in the dialog.
  EXPECT_EQ(asker.origin, std::nullopt);
  EXPECT_EQ(asker.message, "Which unit?");
  // This ticket was issued first and is redeemed last; using the other one did not touch it. An
  // empty text after the ticket is a valid message.
  asker = tickets.redeem(mark + *workspace + mark + "");
  EXPECT_EQ(asker.origin, "https://tech.quillon.example");
  EXPECT_EQ(asker.message, "");
}

TEST(DialogTickets, tell_nothing_of_a_message_without_a_valid_ticket) {
  DialogTickets tickets;
  const auto issued = tickets.issue("https://tech.quillon.example");
  ASSERT_TRUE(issued);
  const std::string mark(ticket_mark);
  std::string upper = *issued;
  // toupper is undefined for negative values other than EOF, so the character goes through
  // unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string message;
    std::string shown;
  };
  // Two fronts are cut off without giving an origin: an empty ticket between two marks, and 32
  // characters of the right form that were not issued. Anything else is taken as the page's own
  // text and shown unchanged, marks included.
  const Case cases[] = {
      {"Saved.", "Saved."},                                                  // no ticket at all
      {mark + mark + "Saved.", "Saved."},                                    // the script got no ticket
      {mark + std::string(32, 'a') + mark + "Saved.", "Saved."},             // a guess
      {mark + upper + mark + "Saved.", mark + upper + mark + "Saved."},      // not a ticket's form
      {mark + *issued + "Saved.", mark + *issued + "Saved."},                // no closing mark
      {"Saved." + mark + *issued + mark, "Saved." + mark + *issued + mark},  // not in front
  };
  for (const Case& c : cases) {
    auto asker = tickets.redeem(c.message);
    EXPECT_EQ(asker.origin, std::nullopt) << c.message;
    EXPECT_EQ(asker.message, c.shown) << c.message;
  }
  // None of them used the ticket up.
  EXPECT_EQ(tickets.redeem(mark + *issued + mark + "x").origin, "https://tech.quillon.example");
}

TEST(DialogTickets, hold_only_the_newest_and_none_after_a_navigation) {
  DialogTickets tickets;
  const std::string mark(ticket_mark);
  std::vector<std::string> issued;
  // The loop runs one past the limit, so the last ticket issued pushes out the first.
  for (std::size_t i = 0; i <= DialogTickets::max_held; ++i) {
    issued.push_back(*tickets.issue("https://tech.quillon.example"));
  }
  // A set drops duplicates, so equal sizes mean that no ticket was issued twice.
  EXPECT_EQ(std::set<std::string>(issued.begin(), issued.end()).size(), issued.size());
  EXPECT_EQ(tickets.redeem(mark + issued.front() + mark).origin, std::nullopt);
  EXPECT_EQ(tickets.redeem(mark + issued.back() + mark).origin, "https://tech.quillon.example");
  // The ticket tried next is the second one, which the overflow did not push out, so clear() is
  // what voids it when max_held is above one.
  tickets.clear();
  EXPECT_EQ(tickets.redeem(mark + issued[1] + mark).origin, std::nullopt);
}

// No line means that the asker is the page itself.
TEST(DialogAsker, names_another_origin_and_says_when_it_cannot_tell) {
  const std::optional<std::string> top = "https://tech.quillon.example";
  struct Case {
    std::optional<std::string> top;
    std::optional<std::string> asker;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {top, "https://tech.quillon.example", std::nullopt},
      {top, "https://other.quillon.example", "An embedded page at other.quillon.example says:"},
      {top, "https://elsewhere.test:8443", "An embedded page at elsewhere.test:8443 says:"},
      {top, "http://tech.quillon.example", "An embedded page at http://tech.quillon.example says:"},
      {top, std::nullopt, "An embedded page says:"},
      {std::nullopt, "https://tech.quillon.example", "An embedded page at tech.quillon.example says:"},
  };
  for (const Case& c : cases) EXPECT_EQ(asker_line(c.top, c.asker), c.line) << c.asker.value_or("(none)");
}

TEST(CredentialsQuestion, says_who_asks_and_what_it_said) {
  const std::optional<std::string> top = "https://tech.quillon.example";
  const CredentialsRequest site{.scheme = "https", .host = "tech.quillon.example", .port = 443, .realm = "Workspace"};
  // The copy changes the host, which makes it another origin, and empties the realm, which must
  // leave out the "The site says" line and not quote nothing.
  CredentialsRequest frame = site;
  frame.host = "other.quillon.example";
  frame.realm = "";
  // Scheme and port both differ from the page's, so the same host is described as embedded.
  CredentialsRequest plain = site;
  plain.scheme = "http";
  plain.port = 8080;
  plain.retry = true;
  // A proxy is not compared with the page, so it is not called embedded, and its http scheme
  // brings no warning about encryption.
  const CredentialsRequest proxy{
      .scheme = "http", .host = "127.0.0.1", .port = 3128, .realm = "Company proxy", .for_proxy = true};
  struct Case {
    const char* what;
    CredentialsRequest request;
    CredentialsQuestion question;
  };
  // Details keep a fixed order: the realm, then the refused attempt, then the missing encryption.
  // Port 443 is left out for https, while 8080 and the proxy's 3128 are named.
  const Case cases[] = {
      {"the page's own server",
       site,
       {"tech.quillon.example asks for a name and password.", {"The site says: \u201CWorkspace\u201D"}}},
      {"a server of another origin, without a realm",
       frame,
       {"other.quillon.example, embedded in this page, asks for a name and password.", {}}},
      {"a server without encryption, asking again",
       plain,
       {"http://tech.quillon.example:8080, embedded in this page, asks for a name and password.",
        {"The site says: \u201CWorkspace\u201D", "The name or password was not accepted. Try again.",
         "The password will be sent without encryption."}}},
      {"a proxy",
       proxy,
       {"The proxy 127.0.0.1:3128 asks for a name and password.", {"The proxy says: \u201CCompany proxy\u201D"}}},
  };
  for (const Case& c : cases) {
    const auto question = credentials_question(c.request, top);
    EXPECT_EQ(question.heading, c.question.heading) << c.what;
    EXPECT_EQ(question.details, c.question.details) << c.what;
  }
  // With no page origin to compare, the heading leaves out "embedded in this page", unlike
  // asker_line, which calls the asker embedded in that case.
  EXPECT_EQ(credentials_question(frame, std::nullopt).heading, "other.quillon.example asks for a name and password.");
}

}  // namespace
}  // namespace quillon::shell::dialogs

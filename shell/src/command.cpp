/*
 * Finds the handler for a command by its name and sees that the caller gets at most one answer.
 * The router moves the whole invocation into the handler; the responder inside it keeps the
 * callback until it settles, and one destroyed or overwritten before that rejects.
 */
#include "shell/command.hpp"

#include "concat.hpp"
#include "own_pages.hpp"

namespace quillon::shell {

Responder::Responder(Settle settle) : settle_(std::move(settle)) {}

// Emptying the source keeps its destructor from rejecting a request that this responder now holds.
Responder::Responder(Responder&& other) noexcept : settle_(std::exchange(other.settle_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The request held until now would lose its callback below, so it is rejected first.
    if (settle_) reject("the command ended without an answer");
    settle_ = std::exchange(other.settle_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (settle_) reject("the command ended without an answer");
}

void Responder::resolve(nlohmann::json value) { settle(std::move(value)); }

void Responder::reject(std::string message) { settle(fail(std::move(message))); }

void Responder::settle(Result<nlohmann::json> outcome) {
  // Taking the callback first makes a second settle a no-op.
  if (auto settle = std::exchange(settle_, nullptr)) settle(std::move(outcome));
}

CommandRouter& CommandRouter::add(std::string name, CommandHandler handler, Attachment attachment) {
  // A name added twice keeps the later handler and attachment setting.
  handlers_.insert_or_assign(std::move(name), Entry{std::move(handler), attachment});
  return *this;
}

bool CommandRouter::route(Invocation& invocation) const {
  auto found = handlers_.find(invocation.request.command);
  if (found == handlers_.end()) return false;
  // Moved from only on a match: after false the caller still holds the responder and can answer.
  found->second.handler(std::move(invocation));
  return true;
}

bool CommandRouter::takes_attachment(std::string_view name) const {
  auto found = handlers_.find(name);
  return found != handlers_.end() && found->second.attachment == Attachment::taken;
}

config::PageOrigin page_origin(std::string_view top_level_url) {
  if (detail::is_own_page(top_level_url)) return config::OwnPage{};
  return config::RemotePage{std::string(top_level_url)};
}

std::string not_allowed_message(std::string_view command) {
  return detail::cat("Command ", command, " not allowed by ACL");
}

std::string not_found_message(std::string_view command) { return detail::cat("Command ", command, " not found"); }

std::string attachment_refused_message(std::string_view command) {
  return detail::cat("Command ", command, " takes no attachment");
}

}  // namespace quillon::shell

"""The update check behind a company proxy, on the real program: the
manifest request goes where the workspace goes, through the proxy that the
desktop's settings or the proxy variables name, or directly when the
desktop says so.  The proxy is the world's recording CONNECT proxy; the
desktop's settings are GNOME's, kept by GSettings' keyfile backend as a
test can write them."""

import os
import unittest

import worldlib
from shellworld import Session, WorldTest, atspi, labelled_by, page, with_roles

WORKSPACE = "tech.quillon.example:443"
DOWNLOADS = f"{worldlib.DOWNLOADS_HOST}:443"
# Long enough for a loaded two-core machine to start the program and run its
# first automatic check (a few seconds after start).
START_SECONDS = 60


class UpdateProxy(WorldTest):
    def tearDown(self):
        if self.session:
            super().tearDown()
            # The next start must become the first instance.
            self.world.wait_no_window("Quillon Technician", pid=self.session.app.pid)

    def desktop_settings(self, name, mode, port=None):
        """The environment of a GNOME desktop whose proxy settings have this
        mode ("manual": https through 127.0.0.1:port), in a configuration
        folder of their own."""
        config = self.world.path("home", f"proxy-settings-{name}")
        os.makedirs(os.path.join(config, "glib-2.0", "settings"))
        text = f"[system/proxy]\nmode='{mode}'\n"
        if port is not None:
            text += f"\n[system/proxy/https]\nhost='127.0.0.1'\nport={port}\n"
        with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w") as f:
            f.write(text)
        return {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": config}

    def start(self, extra_env):
        """Starts the program and waits until its workspace has loaded and
        its automatic check has asked for the manifest."""
        after = self.world.last_seq()
        self.session = Session(self.world, page(), extra_env=extra_env)
        self.session.report("load", timeout=START_SECONDS)
        self.world.wait_request(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH, after=after, timeout=START_SECONDS)

    def test_the_manifest_request_takes_the_workspace_s_way_through_the_proxy_or_around_it(self):
        proxy = self.world.start_proxy()
        self.addCleanup(proxy.stop)
        port = proxy.url.rsplit(":", 1)[1]
        # (how the desktop is set up, whether both go through the proxy)
        cases = [
            ("GNOME's proxy settings name the proxy", self.desktop_settings("manual", "manual", port), True),
            ("https_proxy names the proxy", {"https_proxy": proxy.url}, True),
            ("GNOME's settings say no proxy, though https_proxy names one",
             dict(self.desktop_settings("none", "none"), https_proxy=proxy.url), False),
        ]
        for what, env, through_proxy in cases:
            with self.subTest(what):
                before = len(proxy.records())
                try:
                    self.start(env)
                    tunnels = {r["target"] for r in proxy.records(status=200)[before:]}
                    if through_proxy:
                        self.assertEqual(tunnels, {WORKSPACE, DOWNLOADS})
                    else:
                        self.assertEqual(proxy.records()[before:], [])
                finally:
                    self.tearDown()
                    self.session = None

    def test_a_proxy_that_asks_for_credentials_fails_the_check_with_the_connection_message(self):
        proxy = self.world.start_proxy(user="tech", password="secret")
        self.addCleanup(proxy.stop)
        self.session = Session(self.world, page(), extra_env={"https_proxy": proxy.url})
        self.session.window(timeout=START_SECONDS)
        # The workspace's way through the proxy asks the user, who answers:
        # the workspace then loads through the proxy. The update check has
        # nobody to ask and stays refused.
        question = self.world.wait_dialog("Authentication Required", pid=self.session.app.pid,
                                          timeout=START_SECONDS)
        Atspi = atspi()
        fields = {label: field
                  for field in with_roles(question._acc, (Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT))
                  for label in labelled_by(field, Atspi)}
        Atspi.EditableText.set_text_contents(fields["Name"], "tech")
        Atspi.EditableText.set_text_contents(fields["Password"], "secret")
        question.press("Sign In")
        proxy.wait_record(WORKSPACE, status=200, timeout=START_SECONDS)
        # The automatic check is refused first; a check asked for while it
        # still runs would be dropped, so the menu is used once it has ended.
        proxy.wait_record(DOWNLOADS, status=407, timeout=START_SECONDS)

        def asked_and_answered():
            self.world.activate_menu_item(self.session.app.pid, ["Software Updates", "Check for Updates\u2026"])
            try:
                return self.world.wait_dialog("Could Not Check for Updates", pid=self.session.app.pid, timeout=5)
            except worldlib.WaitTimeout:
                return None
        failed = worldlib.wait_for("the check's failure dialog", asked_and_answered, START_SECONDS, poll=0)
        self.assertEqual(failed.text, "Could not check for updates. Check your connection and try again.\n\n"
                                      f"Installed version: {worldlib.running_version()}")
        self.assertEqual(proxy.records(DOWNLOADS, status=200), [])
        failed.press("OK")


if __name__ == "__main__":
    unittest.main()

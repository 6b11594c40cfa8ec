#pragma once

#include "test_page.hpp"
#include "webdriver_client.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace kestrune::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The real program with its built page, driven through WebKitWebDriver, with a home and data
// folders of its own so that no test sees another's tokens, settings or storage.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            std::filesystem::path folder = home_ / name;
            std::filesystem::create_directories(folder);
            env_.emplace_back(std::make_unique<ScopedEnv>(
                name, std::string(name) == "HOME" ? home_.path().string() : folder.string()));
        }
        auto started = WebDriverProcess::start();
        ASSERT_TRUE(started) << started.error();
        driver_ = std::move(*started);
        auto opened = WebDriverSession::open(*driver_, KESTRUNE_PROGRAM);
        ASSERT_TRUE(opened) << opened.error();
        session_ = std::move(*opened);
        wait("return document.getElementById('app').dataset.ready === 'true' && "
             "window.desktop && window.desktop.isAerie === true");
    }

    void TearDown() override { end_session(); }

    // Ends the driver's session and with it the program it started; the home and data
    // folders stay for a program started after it.
    void end_session() {
        session_.reset();
        driver_.reset();
    }

    // Runs `body` as an async function in the page; fails the test when it throws.
    aerie::Json page(const std::string& body) {
        auto outcome = session_->run_async(body);
        EXPECT_TRUE(outcome) << outcome.error();
        return outcome ? *outcome : aerie::Json();
    }

    // Waits (generously) until `condition`, a function body giving a boolean, holds.
    void wait(const std::string& condition) {
        auto held = session_->wait_until(condition);
        ASSERT_TRUE(held) << held.error() << "\nwhile waiting for: " << condition;
    }

    // Shows a screen and waits until it is made (its code loads when it is first shown).
    void show(const std::string& screen) {
        page("document.querySelector('[data-screen=\"" + screen + "\"]').click();");
        wait("const root = document.getElementById('" + screen +
             "-screen'); return !!root && !root.classList.contains('hidden');");
    }

    // Saves `vaults` as the page's vault list and tells the page, as another of its windows would.
    void use_vaults(const std::vector<std::filesystem::path>& vaults) {
        aerie::Json list = aerie::Json::array();
        for (const auto& vault : vaults)
            list.push_back(vault.string());
        page("localStorage.setItem('kestrune:vaults-list', " + aerie::Json(list.dump()).dump() +
             "); window.dispatchEvent(new Event('kestrune:vaults-updated'));");
    }

    // Real input through the driver: a click on the element `css` names, keys typed into it,
    // and a click with Ctrl held.
    std::string element(const std::string& css) {
        auto found = session_->find(css);
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::string();
    }
    void click(const std::string& css) {
        auto done =
            on_element(css, [&](const std::string& found) { return session_->click(found); });
        EXPECT_TRUE(done) << done.error();
    }
    // Clicks `css` until `condition` holds, for an element that a redraw of the page may
    // replace just as it is clicked (a click on the replaced one does nothing).
    void click_until(const std::string& css, const std::string& condition) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            click(css);
            if (session_->wait_until(condition, std::chrono::seconds(3)))
                return;
        }
        wait(condition);
    }
    void type(const std::string& css, const std::string& keys) {
        auto done =
            on_element(css, [&](const std::string& found) { return session_->type(found, keys); });
        EXPECT_TRUE(done) << done.error();
    }
    // Finds the element `css` names and acts on it. The page may redraw the element between
    // the two steps (a change in a vault redraws its tree), or while the driver finds it, and
    // the driver then answers 404 for the old one: the element is found again, as the user's
    // click lands on the new one.
    template <class Act> aerie::Status on_element(const std::string& css, Act act) {
        aerie::Status done = aerie::error("no attempt");
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto found = session_->find(css);
            if (!found && found.error().find("Stale element") != std::string::npos) {
                done = std::move(found).take_error();
                continue;
            }
            if (!found)
                return std::move(found).take_error();
            done = act(*found);
            if (done || done.error().find("answered 404") == std::string::npos)
                return done;
        }
        return done;
    }
    void ctrl_click(const std::string& css) {
        const std::string ctrl = "\xEE\x80\x89"; // the WebDriver key code U+E009, Control
        aerie::Json origin = {{"element-6066-11e4-a52e-4f735466cecf", element(css)}};
        aerie::Json actions = aerie::Json::array(
            {{{"type", "key"},
              {"id", "keyboard"},
              {"actions", aerie::Json::array({{{"type", "keyDown"}, {"value", ctrl}},
                                              {{"type", "pause"}},
                                              {{"type", "pause"}},
                                              {{"type", "pause"}},
                                              {{"type", "keyUp"}, {"value", ctrl}}})}},
             {{"type", "pointer"},
              {"id", "mouse"},
              {"parameters", {{"pointerType", "mouse"}}},
              {"actions", aerie::Json::array(
                              {{{"type", "pause"}},
                               {{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}},
                               {{"type", "pointerDown"}, {"button", 0}},
                               {{"type", "pointerUp"}, {"button", 0}},
                               {{"type", "pause"}}})}}});
        auto done = session_->perform(std::move(actions));
        EXPECT_TRUE(done) << done.error();
    }

    static std::string js(const std::string& text) { return aerie::Json(text).dump(); }

    WebDriverSession& session() { return *session_; }
    const WebDriverProcess& driver() const { return *driver_; }
    TempDir home_;

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<WebDriverProcess> driver_;
    std::unique_ptr<WebDriverSession> session_;
};

} // namespace kestrune::testing

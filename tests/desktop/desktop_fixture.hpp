#pragma once

// A fake window system and an application with a stub scan, a fake clock and recorded
// notifications, for the headless desktop tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/app_context.hpp"
#include "desktop/app/desktop_app.hpp"
#include "desktop/app/shell.hpp"
#include "records/json_reader.hpp"
#include "support/temp_home.hpp"

namespace kestrom::desktop::testing {

using kestrom::testing::TempHome;

// Thrown by FakeShell::exit_app, which may not return.
struct ExitRequested {
    int status;
};

// Records every window, tray and event call in order ("hide", "tooltip:<text>",
// "entry:<id>=<text>", "emit:<event>"), with the payloads of the events beside them.
class FakeShell : public Shell {
  public:
    bool window_exists = true;
    bool visible = true;

    bool has_main_window() override { return window_exists; }
    void show_window() override { record("show"); }
    void hide_window() override { record("hide"); }
    void unminimize_window() override { record("unminimize"); }
    void focus_window() override { record("focus"); }
    bool window_visible() override { return visible; }
    void set_tray_tooltip(const std::string& text) override { record("tooltip:" + text); }
    void set_menu_entry_text(const std::string& id, const std::string& text) override {
        record("entry:" + id + "=" + text);
    }
    void emit(const std::string& event, const std::string& payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("emit:" + event);
        events_.push_back({event, payload});
    }
    [[noreturn]] void exit_app(int status) override { throw ExitRequested{status}; }
    std::string restart_app() override { return "no restart in tests"; }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The payloads of one event, in order.
    std::vector<std::string> payloads(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [name, payload] : events_)
            if (name == event) out.push_back(payload);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        events_.clear();
    }
    // A marker in the call log, so a test can see what happened before or after it.
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Collects the answers of command calls; wait_for() blocks until `n` have arrived.
class Answers {
  public:
    Responder responder() {
        return [this](CommandAnswer answer) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answers_.push_back(std::move(answer));
            }
            arrived_.notify_all();
        };
    }
    std::vector<CommandAnswer> wait_for(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool done =
            arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_.size() >= n; });
        EXPECT_TRUE(done) << "only " << answers_.size() << " of " << n << " answers arrived";
        return answers_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<CommandAnswer> answers_;
};

// A gate a stub scan can wait at until the test opens it.
class Gate {
  public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Blocks until `n` callers have reached the gate.
    void wait_for_arrivals(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

inline ScanItem make_item(const std::string& id, ItemCategory category, SessionState state) {
    ScanItem item;
    item.id = id;
    item.name = id;
    item.path = "/nowhere/" + id;
    item.category = category;
    item.sessionState = state;
    return item;
}

// An old safe cache that the automatic clean would take.
inline ScanItem old_cache(const std::string& id, double age_hours = 24.0 * 30) {
    ScanItem item = make_item(id, ItemCategory::cache, SessionState::safe_cache);
    item.safeToAutoSelect = true;
    item.ageHours = age_hours;
    return item;
}

// The application under test, in a temporary home, with engine calls the test controls.
struct TestApp {
    TempHome home;
    FakeShell shell;
    std::atomic<int> scans{0};
    std::atomic<std::int64_t> clock{1'700'000'000};
    std::mutex notes_mutex;
    std::vector<std::pair<std::string, std::string>> notifications;
    // The stub scan's answer; it runs on the blocking pool.
    std::function<ScanReport(const AppSettings&)> scan = [](const AppSettings&) {
        return ScanReport{};
    };
    std::function<ExecutionResult(const std::vector<ScanItem>&, DeleteMode)> remove =
        [](const std::vector<ScanItem>& items, DeleteMode) {
            ExecutionResult result;
            result.totalRequested = items.size();
            for (const ScanItem& item : items) {
                result.outcomes.push_back({item.id, item.path, true, item.sizeBytes, std::nullopt});
                result.succeeded++;
                result.totalFreedBytes += item.sizeBytes;
            }
            return result;
        };
    std::function<ExecutionResult(const std::vector<ScanItem>&, DeleteMode)> diet = remove;
    std::unique_ptr<DesktopApp> app;

    // Builds the application; call after setting the stubs.
    DesktopApp& start(AppSettings settings = {}) {
        DesktopServices services;
        services.scan = [this](const AppSettings& s) {
            ++scans;
            return scan(s);
        };
        services.remove = [this](const std::vector<ScanItem>& items, DeleteMode mode) {
            return remove(items, mode);
        };
        services.diet = [this](const std::vector<ScanItem>& items, DeleteMode mode) {
            return diet(items, mode);
        };
        services.now = [this] { return clock.load(); };
        services.notify = [this](const std::string& title, const std::string& body) {
            std::lock_guard<std::mutex> lock(notes_mutex);
            notifications.push_back({title, body});
        };
        app = make_desktop_app(shell, std::move(settings), std::move(services));
        return *app;
    }

    std::size_t notification_count() {
        std::lock_guard<std::mutex> lock(notes_mutex);
        return notifications.size();
    }

    // Calls a command and waits for its one answer.
    CommandAnswer call(const std::string& command, const std::optional<std::string>& args = "{}") {
        Answers answers;
        EXPECT_TRUE(invoke_handler(*app, command, args, answers.responder()));
        auto all = answers.wait_for(1);
        // A second answer would arrive right behind the first; give it a moment to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(answers.count(), 1u) << command << " answered more than once";
        return all.empty() ? CommandAnswer{false, "\"no answer\""} : all.front();
    }

    // Writes settings.json in the temporary home.
    void write_settings(const std::string& json) {
        home.write(".config/Kestrom/settings.json", json);
    }

    ~TestApp() { app.reset(); }  // stop the threads before the stubs go
};

// The text of an error answer (a JSON string).
inline std::string error_text(const CommandAnswer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json;
    auto node = parse_json_document(answer.json);
    if (!node || node->kind != JsonNode::Kind::string)
        return "<not a JSON string: " + answer.json + ">";
    return node->text;
}

}  // namespace kestrom::desktop::testing

#include "desktop/gtk/main_window.hpp"

#include <gtest/gtest.h>

namespace kestrom::desktop::gtk {
namespace {

TEST(EngineReloadDelay, ReloadsAtOnceThenBacksOffWhileTheEngineKeepsDyingAndForgetsWhenStable) {
    struct Case {
        unsigned previous;
        double since_reload;
        unsigned expected;
    };
    const Case cases[] = {
        {0, -1, 0},                 // never reloaded: at once
        {0, 2, 1},                  // died again soon after the first reload
        {1, 2, 2},                  // and again
        {8, 0.5, 16}, {32, 3, 60},  // capped
        {60, 3, 60},  {60, 29.9, 60},
        {60, 30, 0},  // the last reload lived long enough: at once again
        {4, 600, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_reload_delay(c.previous, c.since_reload), c.expected)
            << c.previous << " after " << c.since_reload << " s";
    }
}

}  // namespace
}  // namespace kestrom::desktop::gtk

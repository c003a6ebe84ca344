// Test programs that draw text release cairo's and fontconfig's process-wide font caches at the
// end, so that the leak checker sees only what the program itself leaked.
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

class FontCachesEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

inline ::testing::Environment* const fontCachesEnvironment =
    ::testing::AddGlobalTestEnvironment(new FontCachesEnvironment);

#pragma once

// The program's application with its engine on a private JACK server (dummy
// backend), its settings in a folder of the test's own that point its audio
// at that server; audio stays off until a test starts it. A test that makes
// widgets over the application or its document drops them in its own
// TearDown before calling this one, which ends the application and then the
// server.

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Support/PrivateJackServer.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class LiveApplicationFixture : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsFolderFixture::SetUp());
        server_ = std::make_unique<PrivateJackServer>();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        forgetLoadedSettings();
        VelmoraApplication::create();
        engine_ = RealTimeEngine::instance();
        document_ = VLDocument::singleton();
        ASSERT_NE(document_, nullptr);
    }

    void TearDown() override
    {
        delete VelmoraApplication::instance();
        server_.reset();
        SettingsFolderFixture::TearDown();
    }

    std::unique_ptr<PrivateJackServer> server_;
    RealTimeEngine* engine_ = nullptr;
    VLDocument* document_ = nullptr;
};

} // namespace testsupport

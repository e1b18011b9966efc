// A test's own daemon in a temporary folder, with the library's handle and a
// control client on it once start() has run; the handle is closed after the
// test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl_tcam.h"
#include "acl_tcam/sockplat.h"
#include "daemon_support.h"

namespace daemon_test {

class DaemonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        sockplat_set_wait_unit_ms(1000);
        acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    }
    void TearDown() override {
        if (h_ != nullptr) sockplat_close(h_);
    }
    // The daemon with these options, the handle and the control client.
    bool start(const std::vector<std::string> &extra = {}) {
        if (!daemon_.start(extra)) return false;
        h_ = sockplat_open(daemon_.socket().c_str());
        return h_ != nullptr && daemon_.control(cc_);
    }

    TempDir dir_;
    Daemon daemon_{dir_.path()};
    mts_handle h_ = nullptr;
    emud::ControlClient cc_;
};

}  // namespace daemon_test

// Shared fixture of the sprite engine's tests: the headless device of the framework tests,
// the one BillboardCore emptied and put back to its defaults around every test, and the strip
// picture (strip_files.h) in the sprite folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "sprite/billboard/anime_player.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/billboard/share.h"
#include "sprite/texture/texture_manager.h"
#include "tests/foundation/d3d_framework_fixture.h"
#include "tests/sprite/strip_files.h"

class BillboardTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        core = GetBillboardCore();
        ResetCore();
        vorn_test::WriteGameFile("sprite/strip.png", AsString(StripPng()));
    }
    void TearDown() override {
        core->ReleaseAll(1);
        ResetCore();
        D3DFrameworkTest::TearDown();
    }

    static void ResetCore() {
        BillboardCore* c = GetBillboardCore();
        c->ReleaseAll(1);
        c->SetSkipNextUpdate(false);
        c->SetRenderToClient(DefaultRenderToClient, 0);
        c->SetClientToRender(DefaultClientToRender, 0);
        c->SetTextureFormat(0);
        c->SetLimitColors(kLimitUnrestricted);
        c->soundCache().volumeSource = nullptr;
        c->soundCache().maxEntries = 64;
        GetTextureManager()->SetLoader(nullptr);
        GetTextureManager()->SetClock(nullptr);
    }

    static QmaFile Strip(std::vector<QmaLabel> labels, bool is3D = false, int level = 1) {
        return StripFile(std::move(labels), level, is3D);
    }
    static std::vector<uint8_t> Bytes(const QmaFile& file) { return QmaBytes(file); }
    static void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        vorn_test::WriteGameFile("sprite/" + name, AsString(bytes));
    }
    static void Put(const std::string& name, const QmaFile& file) { Put(name, Bytes(file)); }

    // A loaded sprite of a file (written first when given); null when it cannot be made.
    static Billboard* Load(const std::string& name, uint32_t flags = kKeepFlags) {
        return CreateBillboard(new Billboard, name.c_str(), flags);
    }
    static Billboard* Sprite(const std::string& script, bool is3D = false) {
        Put(is3D ? "one.qmx" : "one.qma", Strip({{"a", script}}, is3D));
        Billboard* s = Load(is3D ? "one.qmx" : "one.qma");
        EXPECT_NE(s, nullptr) << vorn_test::ReadLog();
        return s;
    }

    // A camera 10 units in front of the origin looking at it, 90 degrees high.
    void LookAtOrigin() {
        D3D_SetLookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        D3D_SetPerspective(1.5707964f, static_cast<float>(kWidth) / kHeight, 1, 100);
        D3DApp()->SetTransform(platform::kTransformWorld, platform::MatrixIdentity());
    }

    // One frame of the frame driver's sprite update.
    void Step(double dt) { core->Update(dt, false, 0); }

    BillboardCore* core = nullptr;
};

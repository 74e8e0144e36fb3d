// The BillboardCore: the per-frame update and the battle's claim on it, the update walk when
// callbacks destroy or make sprites, the draw list's validity, coordinate conversions, share
// loading (sharing, extensions, broken files), and the sprite's own placement and flags.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sprite/qma/qma_file.h"
#include "tests/sprite/billboard_fixture.h"

using namespace platform;

namespace {

constexpr uint32_t kPlay = kFlagVisible | kFlagPlaying;

// Counts every sprite's advances by its advance callback; an action may run in it.
struct Tracker {
    // Reading an id that was never advanced inserts a 0, so tests can ask for a sprite that does
    // not exist yet.
    std::map<int, int> advances;
    std::function<void(Billboard*)> action;
    Billboard* actor = nullptr;
    struct Tag {
        Tracker* tracker;
        int id;
    };
    // Each callback keeps a raw pointer to its Tag, so the tags are allocated one by one: a Watch
    // made from inside a callback may grow the vector without moving them. The Tracker must
    // outlive the advances of the sprites it watches.
    std::vector<std::unique_ptr<Tag>> tags;
    static int OnAdvance(Billboard* sprite, double, void* user) {
        auto* tag = static_cast<Tag*>(user);
        ++tag->tracker->advances[tag->id];
        if (sprite == tag->tracker->actor && tag->tracker->action) {
            // The action is moved out and cleared before it runs, so it happens once even if it
            // leads back here. It may destroy the sprite it is given, so nothing after the call
            // touches that sprite.
            auto action = std::move(tag->tracker->action);
            tag->tracker->action = nullptr;
            action(sprite);
        }
        return 1;
    }
    void Watch(Billboard* s, int id) {
        tags.push_back(std::make_unique<Tag>(Tag{this, id}));
        s->advanceCallback = {OnAdvance, tags.back().get()};
    }
};

}  // namespace

class BillboardCoreTest : public BillboardTest {};

TEST_F(BillboardCoreTest, TheFrameUpdateAndTheBattlesClaim) {
    Billboard* s = Sprite("P0 1");
    Tracker t;
    t.Watch(s, 1);
    s->SetAnime("a", kPlay, 0);
    // The flag is set anew for each row, but the advances add up over the rows. An unclaimed
    // update uses the flag up, even when no time has passed. A claimed one ignores it and leaves
    // it set, so the frame driver's update that follows is the one skipped.
    struct Op {
        const char* what;
        bool skipBefore;
        double dt;
        bool claim;
        int advances;  // after the call, in total
        bool skipAfter;
    } ops[] = {
        {"no time: nothing, not even a frame", true, 0, false, 0, false},
        {"skipped once", true, 0.1, false, 0, false},
        {"then runs", false, 0.1, false, 1, false},
        {"a claim runs whatever the flag", true, 0.1, true, 2, true},
        {"and makes the next update skip", true, 0.1, false, 2, false},
    };
    for (const Op& op : ops) {
        core->SetSkipNextUpdate(op.skipBefore);
        const uint32_t frame = core->FrameStamp();
        EXPECT_TRUE(core->Update(op.dt, op.claim, 0)) << op.what;
        EXPECT_EQ(t.advances[1], op.advances) << op.what;
        EXPECT_EQ(core->GetSkipNextUpdate(), op.skipAfter) << op.what;
        // The frame stamp moves exactly when the update really ran: some time passed, and it was
        // either claimed or not told to skip.
        EXPECT_EQ(core->FrameStamp() != frame, op.dt != 0 && (op.claim || !op.skipBefore))
            << op.what;
    }
    // An update that is not positive changes nothing.
    const uint32_t stamp = core->UpdateStamp();
    // Both figures stem from the last update that ran. They must survive an empty one and not be
    // reset to their starting values.
    const double shortest = core->GetShortestPageTime(), lag = core->GetMaxLag();
    for (double dt : {0.0, -1.0}) EXPECT_TRUE(core->UpdateBillboards(dt, 0));
    EXPECT_EQ(core->UpdateStamp(), stamp);
    EXPECT_EQ(core->GetShortestPageTime(), shortest);
    EXPECT_EQ(core->GetMaxLag(), lag);
    // Another update group does not advance the animation.
    const double time = s->GetLabelTime();
    core->UpdateBillboards(0.1, 2);
    EXPECT_EQ(s->GetLabelTime(), time);
}

TEST_F(BillboardCoreTest, CallbacksThatDestroyOrMakeSpritesLeaveEverySurvivorAdvancedOnce) {
    struct Case {
        const char* what;
        int actor;   // of sprites 0, 1, 2 (listed 2, 1, 0)
        int victim;  // -1: none
        bool makes;
    } cases[] = {
        {"destroys itself", 1, 1, false},
        {"destroys the sprite before it", 1, 2, false},
        {"destroys the sprite after it", 1, 0, false},
        {"makes a new sprite", 1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tracker t;
        Billboard* sprites[3];
        for (int i = 0; i < 3; ++i) {
            sprites[i] = Sprite("P0 1");
            sprites[i]->SetAnime("a", kPlay, 0);
            t.Watch(sprites[i], i);
        }
        Billboard* made = nullptr;
        t.actor = sprites[c.actor];
        // This runs inside the core's walk, while sprite 1 is being advanced. By then sprite 2 has
        // had its turn and sprite 0 has not, so the cases remove an entry behind the walk, under
        // it and ahead of it.
        t.action = [&](Billboard*) {
            if (c.victim >= 0) Billboard::Release(sprites[c.victim]);
            if (c.makes) {
                made = Load("one.qma");
                made->SetAnime("a", kPlay, 0);
                t.Watch(made, 9);
            }
        };
        Step(0.05);
        // The victim's count is left out because it depends on its place: one destroyed behind the
        // walk was already advanced, one ahead of it never is.
        for (int i = 0; i < 3; ++i) {
            if (i != c.victim) {
                EXPECT_EQ(t.advances[i], 1) << i;
            }
        }
        EXPECT_EQ(t.advances[9], 0);  // made during the update: not advanced in it
        // The list changes at once and not at the end of the update: three sprites less one are 2,
        // three and one more are 4.
        EXPECT_EQ(core->Billboards().size(), c.victim >= 0 ? 2u : 4u);
        Step(0.05);
        if (made) {
            EXPECT_EQ(t.advances[9], 1);
        }
        // The sprites hold pointers into this round's Tracker, so they go before it does. This
        // also empties the list, on which the next case's counts of 2 and 4 depend.
        core->ReleaseAll(1);
    }
}

TEST_F(BillboardCoreTest, TheDrawListIsValidOnlyAfterABuildOfTheSameSprites) {
    EXPECT_FALSE(core->BuildDrawList(0));
    EXPECT_FALSE(core->Draw(kPassOpaque, 0));
    Billboard* s = Sprite("P0");
    s->SetAnime("a", kPlay, 0);
    EXPECT_FALSE(core->Draw(kPassOpaque, 0));  // listed since the last build
    ASSERT_TRUE(core->BuildDrawList(0));
    // The result tells whether the list is valid and not whether anything was drawn: a mask
    // without any pass still succeeds.
    EXPECT_TRUE(core->Draw(0, 0));
    EXPECT_TRUE(core->Draw(kPassOpaque, 0));
    EXPECT_FALSE(core->BuildDrawList(7));  // no sprite of that render number
    ASSERT_TRUE(core->BuildDrawList(0));
    Billboard* other = Load("one.qma");
    // Loading alone makes the list stale, although this sprite has no animation set yet.
    EXPECT_FALSE(core->Draw(kPassOpaque, 0));
    ASSERT_TRUE(core->BuildDrawList(0));
    // Releasing has to do the same, or a list built earlier could still refer to the sprite that
    // is gone.
    Billboard::Release(other);
    EXPECT_FALSE(core->Draw(kPassOpaque, 0));
    s->SetFlagBit0(false);
    EXPECT_FALSE(core->BuildDrawList(0));  // nothing visible
}

TEST_F(BillboardCoreTest, CoordinateConversions) {
    // The client is 800 by 600, and the picture is scaled evenly and centred in it. For 1280 by
    // 720 the scale is 800 / 1280 = 0.625, so the height becomes 450 and the 150 left over make
    // bands of 75. The middle is then 640 * 0.625 = 400 and 360 * 0.625 + 75 = 300.
    struct Case {
        Vec2 size, in, toClient;
    } cases[] = {
        {{1280, 720}, {0, 0}, {0, 75}},
        {{1280, 720}, {640, 360}, {400, 300}},
        {{800, 600}, {123, 456}, {123, 456}},
        {{400, 300}, {100, 75}, {200, 150}},
    };
    for (const Case& c : cases) {
        Vec2 out, back;
        DefaultRenderToClient(&out, &c.in, &c.size, 0);
        EXPECT_NEAR(out.x, c.toClient.x, 1e-3);
        EXPECT_NEAR(out.y, c.toClient.y, 1e-3);
        DefaultClientToRender(&back, &out, &c.size, 0);
        EXPECT_NEAR(back.x, c.in.x, 1e-3);
        EXPECT_NEAR(back.y, c.in.y, 1e-3);
    }
    // Each conversion consults only its own callback; none copies the point.
    core->SetClientToRender(nullptr, 0);
    const Vec3 p{10, 20, 0.5f};
    Vec3 q;
    core->ClientToRender(&q, &p);
    EXPECT_EQ(q, p);
    // Clearing one direction leaves the other in place. The fixture sets both back in TearDown, so
    // the null callback does not reach later tests.
    EXPECT_EQ(core->GetRenderToClient()->callback, DefaultRenderToClient);
}

TEST_F(BillboardCoreTest, ColourLimitsAreClamped) {
    struct Case {
        int32_t set, stored;
    } cases[] = {{5, 2}, {-3, 0}, {0, 0}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        core->SetLimitColors(c.set);
        EXPECT_EQ(core->GetLimitColors(), c.stored) << c.set;
    }
    // The last row left the limit at 2, which the check for the same value relies on. Filtering a
    // format fills the cached one, and since the answer depends on the limit, a real change has to
    // empty the cache.
    core->FilterTextureFormat(kFmtA8R8G8B8);
    const uint32_t cached = GetTextureManager()->cachedDeviceFormat;
    EXPECT_NE(cached, 0u);
    core->SetLimitColors(2);  // the same value: the cache stays
    EXPECT_EQ(GetTextureManager()->cachedDeviceFormat, cached);
    core->SetLimitColors(1);
    EXPECT_EQ(GetTextureManager()->cachedDeviceFormat, 0u);
}

TEST_F(BillboardCoreTest, ShortestPageTimeAndLag) {
    // This script needs a file of its own: Sprite writes to one.qma, and shares are found by name,
    // so two scripts under that name would meet in one share.
    Put("slow.qma", Strip({{"a", "S300P0 1"}}));
    Billboard* fast = Sprite("S100P0 1 2 3");
    Billboard* slow = Load("slow");
    // The fast sprite has the shorter pages, 0.1 s against 0.3 s, and it alone carries
    // kFlagReportLag, so both figures are expected to come from it. After one page change out of a
    // step of 0.35 s it is still more than a whole page behind.
    fast->SetAnime("a", kPlay | kFlagReportLag, 0);
    slow->SetAnime("a", kPlay, 0);
    Step(0.35);  // the fast one is late: one page change a frame
    EXPECT_NEAR(core->GetShortestPageTime(), 0.1, 1e-9);
    EXPECT_NEAR(core->GetMaxLag(), fast->GetLag(), 1e-9);
    EXPECT_GT(core->GetMaxLag(), 0.1);
}

TEST_F(BillboardCoreTest, SharesAreFoundByNameWithoutRegardToCase) {
    Put("Lamp.qmx", Strip({{"a", "P0"}}, true));
    Billboard* a = Load("lamp");  // no extension: ".qma", then ".qmx"
    ASSERT_NE(a, nullptr) << vorn_test::ReadLog();
    EXPECT_TRUE(a->Is3D());
    EXPECT_EQ(a->name, "lamp.qmx");
    Billboard* b = Load("LAMP.QMX");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->share, b->share);
    EXPECT_EQ(core->Shares().size(), 1u);
    // Pictures are looked for beside the sprite file, so the folder needs its own strip.png. The
    // name may be asked for with a forward slash, but names and resolved paths are kept with
    // backslashes.
    vorn_test::WriteGameFile("sprite/unit/x.qma", AsString(Bytes(Strip({{"a", "P0"}}))));
    vorn_test::WriteGameFile("sprite/unit/strip.png", AsString(StripPng()));
    Billboard* c = Load("unit/x");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "unit\\x.qma");
    EXPECT_EQ(c->share->graphs[0].resolved, "unit\\strip.png");
    // Of two sprites at one depth, the later loaded is drawn first.
    EXPECT_EQ(core->Billboards().front(), c);
}

TEST_F(BillboardCoreTest, BrokenFilesAreRefusedWithOneLineNamingTheFileAndTheReason) {
    auto bytes = [](QmaFile f) { return Bytes(f); };
    // Overwrites bytes of a finished file, for damage made below the level of QmaFile. The new
    // bytes must fit inside the file, as nothing grows it. The row about a script outside the file
    // writes 0xF0, 0xFF, which is 65520 with the low byte first and far beyond the end of so small
    // a file.
    auto patched = [&](QmaFile f, size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = Bytes(f);
        std::copy(with.begin(), with.end(), b.begin() + static_cast<ptrdiff_t>(at));
        return b;
    };
    const QmaFile good = Strip({{"a", "P0"}});
    QmaFile page_beyond = good;
    // The strip has pages 0 to 3, so 4 is the first page number that does not exist.
    page_beyond.cells[3].page = 4;
    QmaFile no_label_name = good;
    no_label_name.labels[0].name = "";
    QmaFile no_image_name = good;
    no_image_name.images[0].file = "";
    QmaFile escaping = good;
    escaping.images[0].file = "..\\..\\..\\..\\etc\\x.png";
    QmaFile missing = good;
    missing.images[0].file = "nostrip.png";
    QmaFile absolute = good;
    absolute.images[0].file = "\\etc\\x.png";
    QmaFile level3 = Strip({{"a", "P0"}}, true, 3);
    level3.transforms = {{0, 0, {0, 0, 0}, {1, 1, 1}}};
    const std::vector<uint8_t> good_bytes = Bytes(good);
    std::vector<uint8_t> transform_beyond = Bytes(level3);
    // The transform record's cell index: the page holds one cell.
    const size_t transform_at = transform_beyond[28] | transform_beyond[29] << 8;
    transform_beyond[transform_at + 4 + 2] = 1;
    std::vector<uint8_t> no_terminator = good_bytes;
    // Overwriting the whole stretch leaves no zero byte to end the image name, so a reader that
    // trusted the terminator would run on into the data behind it.
    std::fill(no_terminator.begin() + 12, no_terminator.begin() + 12 + 252, 'x');
    // Twelve bytes are a full header at level 0 and eleven are not. The two rows sit on either
    // side of that limit, and the longer one gets past the length check to be refused for having
    // no page.
    QmaFile level0 = good;
    level0.level = 0;
    level0.pageCount = 0;
    level0.cells.clear();
    level0.labels.clear();
    level0.images.clear();
    const std::vector<uint8_t> level0_bytes = Bytes(level0);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"11 bytes", std::vector<uint8_t>(good_bytes.begin(), good_bytes.begin() + 11),
         "shorter than its header"},
        {"12 bytes of level 0",
         std::vector<uint8_t>(level0_bytes.begin(), level0_bytes.begin() + 12), "no page"},
        {"a cell of a page beyond the pages", bytes(page_beyond), "beyond the pages"},
        {"a label without a name", bytes(no_label_name), "label without a name"},
        {"an image without a file name", bytes(no_image_name), "without a file name"},
        {"an image name without terminator", no_terminator, "without its terminator"},
        {"a transform of a cell the page lacks", transform_beyond, "beyond the cells of page 0"},
        {"a script outside the file", patched(good, good_bytes.size() - 2 - 4, {0xF0, 0xFF}),
         "outside the file"},
        {"an image outside the game tree", bytes(escaping), "outside the game tree"},
        {"an absolute image path", bytes(absolute), "outside the game tree"},
        {"a missing picture", bytes(missing), "nostrip.png cannot be loaded"},
        {"another format", patched(good, 0, {'P', 'K'}), "not a sprite-animation file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLogState();
        Put("bad.qma", c.file);
        EXPECT_EQ(Load("bad.qma"), nullptr);
        const std::string log = vorn_test::ReadLog();
        EXPECT_NE(log.find("LoadShare: bad.qma: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("can't load animation billboard. (bad.qma)"), std::string::npos) << log;
        // A refused file leaves neither a sprite nor a half-read share. The next row depends on
        // that: it uses the same name, and a share left behind would be found instead of the new
        // file.
        EXPECT_TRUE(core->Billboards().empty());
        EXPECT_TRUE(core->Shares().empty());
    }
}

TEST_F(BillboardCoreTest, WhatAShareReads) {
    QmaFile f = Strip({{"a", "P0"}, {"big", ""}}, true, 3);
    // One list of points for each page. Coordinates are signed, so the -4 must come back negative.
    f.points = {{kQmaNoPoint}, {PackQmaPoint(3, -4), PackQmaPoint(5, 6)}, {}, {}};
    f.transforms = {{1, 0, {-1.5707964f, 0, 0}, {2, 1, 1}}, {2, 0, {0, 0, 1e-8f}, {1, 1, 1}}};
    // A script at offset 40000 and 30000 bytes long still lies in the 16-bit fields.
    f.labels[0].script = "P0" + std::string(40000, ' ');
    // The script is 2 + 29998 = 30000 bytes long and starts past 40000, so it ends beyond 65535.
    // Offset and length each fit in 16 bits but their sum does not, and an offset above 32767
    // would turn negative if read as signed.
    f.labels[1].script = "P3" + std::string(29998, ' ');
    Put("big.qmx", f);
    Billboard* s = Load("big.qmx");
    ASSERT_NE(s, nullptr) << vorn_test::ReadLog();
    const Share& share = *s->share;
    EXPECT_EQ(share.points[1].size(), 2u);
    EXPECT_EQ(share.points[1][0].x, 3);
    EXPECT_EQ(share.points[1][0].y, -4);
    // A packed point carries x and y alone, so z is not a number. NaN is unequal even to itself,
    // which is why this is not an equality check.
    EXPECT_TRUE(std::isnan(share.points[1][0].z));
    // The angle of -pi / 2 is raised by a full turn to 3 pi / 2 while loading.
    EXPECT_NEAR(share.pages[1].pieces[0].rotation[0], 3 * 1.5707964f, 1e-5);
    EXPECT_TRUE(share.pages[1].pieces[0].hasTransform);
    // A turn of 1e-8 with a scale of 1 counts as no transform at all.
    EXPECT_FALSE(share.pages[2].pieces[0].hasTransform);
    const BillboardPiece& p = share.pages[1].pieces[0];
    // Page 1 shows the second of the strip's four cells, so u runs from 0.25 to 0.5.
    EXPECT_FLOAT_EQ(p.uv[0][0], 0.25f);
    EXPECT_FLOAT_EQ(p.uv[2][0], 0.5f);
    EXPECT_FLOAT_EQ(p.width, 16 * kUnitsPerPixel);
    ASSERT_TRUE(s->SetAnime("big", kPlay, 0));
    // Page 3 can come only from the second label, which proves that its far-off script was really
    // read.
    EXPECT_EQ(s->GetPage(), 3);
    EXPECT_EQ(s->GetStoreAnimeCount(), 2);
    EXPECT_STREQ(s->GetStoreAnime(1), "big");
    // Stored animations are numbered from 0 in file order, so an index equal to the count is the
    // first to give null.
    EXPECT_EQ(s->GetStoreAnime(2), nullptr);
}

TEST_F(BillboardCoreTest, PlacementAndFlagsOfASprite) {
    Billboard* s = Sprite("P0");
    EXPECT_FALSE(s->Is3D());
    // A word of all bits, or the current one, changes nothing.
    s->transform.flags = 0;
    const uint32_t all = kKeepFlags, same = s->flags;
    s->SetFlags(&all);
    s->SetFlags(&same);
    EXPECT_EQ(s->transform.flags, 0);
    s->SetFlagBit2(true);
    EXPECT_TRUE(s->transform.flags & TransformPart::kRecompute);
    EXPECT_TRUE(s->transform.position.mirrorX);
    // Angles are brought into [0, 2 pi); the same angles again mark nothing.
    const float angles[3] = {-1.5707964f, 0, 0};
    s->SetRotation(angles);
    EXPECT_NEAR(s->transform.rotation.x, 4.712389f, 1e-5);
    // The first change is worked off and its flags are cleared by hand, so a mark found afterwards
    // could come only from the second SetRotation.
    s->transform.Update();
    s->transform.rotation.flags = 0;
    const float again[3] = {s->transform.rotation.x, 0, 0};
    s->SetRotation(again);
    EXPECT_EQ(s->transform.rotation.flags, 0);
    // SetPlaying writes bit 1 alone.
    s->transform.position.flags = 0;
    s->SetPlaying(false);
    EXPECT_FALSE(*s->GetFlags() & kFlagPlaying);
    EXPECT_EQ(s->transform.position.flags, 0);
    // A world position of a flat sprite is stored projected.
    LookAtOrigin();
    core->BuildDrawList(0);
    // The origin lies on the camera's line of sight, so it lands in the middle of the screen: half
    // the width and half the height.
    const float world[3] = {0, 0, 0};
    s->SetWorldPosition(world);
    EXPECT_NEAR(s->transform.position.x, kWidth / 2.0f, 1e-3);
    EXPECT_NEAR(s->transform.position.y, kHeight / 2.0f, 1e-3);
}

TEST_F(BillboardCoreTest, DestroyingCallsTheDestroyCallbackOnceFirst) {
    struct Seen {
        int calls = 0;
        bool hadShare = false;
    } seen;
    Billboard* s = Sprite("P0");
    // The lambda captures nothing so that it can serve as a plain function pointer, and its state
    // travels through the user pointer. The share and the player must still be attached when it
    // runs, so that a callback can read them.
    s->destroyCallback = {[](Billboard* sprite, void* user) {
                              auto* v = static_cast<Seen*>(user);
                              ++v->calls;
                              v->hadShare = sprite->share && sprite->player;
                          },
                          &seen};
    Billboard::Release(s);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.hadShare);
    // Releasing null is allowed and does nothing.
    Billboard::Release(nullptr);
    // A sprite whose file cannot be loaded is freed by CreateBillboard.
    seen = {};
    auto* doomed = new Billboard;
    doomed->destroyCallback = {[](Billboard*, void* user) { ++static_cast<Seen*>(user)->calls; },
                               &seen};
    // CreateBillboard owns the sprite from the call on, even when it fails. The caller must
    // neither use nor release doomed afterwards, and the one callback shows that it was destroyed
    // once.
    EXPECT_EQ(CreateBillboard(doomed, "missing", 0), nullptr);
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(BillboardCoreTest, ReleaseAllEmptiesEverything) {
    Billboard* s = Sprite("P0");
    s->SetAnime("a", kPlay, 0);
    // Building and drawing first brings textures to life, so the checks that everything is empty
    // have something to prove.
    ASSERT_TRUE(core->BuildDrawList(0));
    ASSERT_TRUE(core->Draw(kPassOpaque, 0));
    EXPECT_FALSE(GetTextureManager()->alive.empty());
    core->ReleaseAll(1);
    EXPECT_TRUE(core->Billboards().empty());
    EXPECT_TRUE(core->Shares().empty());
    EXPECT_TRUE(GetTextureManager()->alive.empty());
    EXPECT_TRUE(GetTextureManager()->dead.empty());
    EXPECT_FALSE(core->renderer().preVertices.HasBuffer());
    EXPECT_FALSE(core->Draw(kPassOpaque, 0));
}

TEST_F(BillboardCoreTest, SortingTheSpriteList) {
    Billboard* a = Sprite("P0");
    Billboard* b = Load("one.qma");
    Billboard* c = Load("one.qma");
    a->SetRenderNumber(2);
    b->SetRenderNumber(1);
    c->SetRenderNumber(2);
    // New sprites go to the front, so the list starts as c, b, a with render numbers 2, 1, 2. The
    // sort is stable: b moves ahead, and c stays before a because their numbers are equal.
    core->SortBillboards(
        [](const Billboard* x, const Billboard* y) { return x->renderNumber < y->renderNumber; });
    EXPECT_EQ(std::vector<Billboard*>(core->Billboards().begin(), core->Billboards().end()),
              (std::vector<Billboard*>{b, c, a}));
}

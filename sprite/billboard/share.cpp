// Reading a sprite-animation file into a Share, its lookups, and the directives of extra
// shares. The file itself is checked and parsed by the shared reader (sprite/qma).
#include "sprite/billboard/share.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/numeric_utils.h"
#include "foundation/object_lifetime.h"
#include "foundation/resource_paths.h"
#include "platform/system/system.h"
#include "platform/text/text.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "sprite/qma/qma_file.h"
#include "sprite/texture/sprite_path.h"
#include "sprite/texture/texture_manager.h"

using namespace platform;

namespace {

constexpr float kTolerance = 1.1920929e-7f;
constexpr float kTwoPi = 6.2831855f;
// A folder and image name that is longer than the path buffers hold is refused.
constexpr size_t kImagePathMax = 519;

// A null `b` matches nothing, not even an empty name.
bool SameName(const std::string& a, const char* b) {
    return b && CompareNoCase(std::string_view(a), std::string_view(b)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pieces from cells.

void BillboardPiece::SetFromCell(const QmaCell& cell, float texture_width, float texture_height,
                                 int32_t mode, bool share_is_3d) {
    image = cell.image;
    // A texture size of zero or less counts as 1, so the divisions below stay finite.
    const float tw = texture_width > 0 ? texture_width : 1,
                th = texture_height > 0 ? texture_height : 1;
    const float left = cell.sourceX / tw, top = cell.sourceY / th;
    const float right = (cell.sourceX + cell.width) / tw,
                bottom = (cell.sourceY + cell.height) / th;
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    std::copy(&corners[0][0], &corners[0][0] + 8, &uv[0][0]);
    originU = (cell.sourceX - cell.x) / tw;
    const float v = (cell.sourceY - cell.y) / th;
    // Only v is held inside the cell, because the split drawing uses originV as a texture row of
    // its middle vertices. With sourceY 64, height 32 and a texture height of 128, the cell spans
    // 0.5 to 0.75; y = -24 gives 88 / 128 = 0.6875 and stays, y = -40 gives 0.8125 and becomes
    // 0.75.
    originV = v >= bottom ? bottom : v <= top ? top : v;
    width = cell.width * kUnitsPerPixel;
    height = cell.height * kUnitsPerPixel;
    x = cell.x * kUnitsPerPixel;
    y = cell.y * kUnitsPerPixel;
    blend = mode;
    is3D = share_is_3d;
    hasTransform = false;
    // The size and the corner offset enter the local matrix, so a cached one no longer fits.
    matrixValid = false;
}

void BillboardPiece::SetTransform(const float rotation_in[3], const float scale_in[3],
                                  bool share_is_3d) {
    bool differs = false;
    for (int i = 0; i < 3; ++i) {
        rotation[i] = WrapRange(rotation_in[i], 0, kTwoPi);
        scale[i] = scale_in[i];
        // The test looks at the values as given, before wrapping: a full turn of 2pi is stored as
        // about 0 but still counts as a transform.
        differs = differs || std::fabs(rotation_in[i]) > kTolerance ||
                  std::fabs(scale_in[i] - 1) > kTolerance;
    }
    hasTransform = share_is_3d && differs;
    matrixValid = false;
}

// ---------------------------------------------------------------------------------------
// The share.

Share::Share(const std::string& share_name, bool is_3d) : is3D(is_3d), name(share_name) {}

Share::~Share() {
    // Leaves the list while the object is still whole, so the core never lists a share whose pages
    // and textures are already gone.
    if (core) core->RemoveShare(this);
    labels.clear();
    pages.clear();
    points.clear();
    for (ShareGraph& g : graphs) ReleaseManagedTexture(g.texture);
    graphs.clear();
}

void ReleaseShare(Share*& holder) {
    Share* share = holder;
    // The holder is nulled before anything is destroyed, so code that runs during the destruction
    // can't reach the dying share through it.
    holder = nullptr;
    // With a count of 2 the first release leaves 1 and returns; the second reaches 0 and goes on
    // to the delete.
    if (!share || --share->refCount > 0) return;
    try {
        delete share;
    } catch (...) {
        const char* text = CurrentExceptionText();
        DebugOutput((std::string("destroying exception ! ") + (text ? text : "") + "\r\n").c_str());
    }
}

// Fills the share in an order the steps depend on: pictures first, because cells need the loaded
// texture sizes, then cells, because transforms address pieces that must already exist. A failure
// returns at once and leaves the share partly filled; the textures acquired so far stay in
// `graphs` for the destructor to release.
bool Share::ReadShare(const char* share_name, const char* folder, const uint8_t* data, size_t size,
                      uint32_t format, std::string* error) {
    if (!share_name || !data) return false;
    QmaFile file;
    if (!ReadQmaFile({data, size}, &file, error)) return false;
    // The file decides, whatever the constructor was given; SetFromCell and SetTransform below
    // read this value.
    is3D = file.is3D;
    const std::string base = folder && *folder ? folder : SpriteFolder();
    graphs.resize(file.images.size());
    for (size_t i = 0; i < file.images.size(); ++i) {
        const QmaImage& image = file.images[i];
        ShareGraph& g = graphs[i];
        // Tested before CombinePaths writes the joined path into the fixed buffer.
        if (base.size() + image.file.size() > kImagePathMax) {
            *error = "image path too long: " + image.file;
            return false;
        }
        char joined[kPathMax];
        const std::string path = CombinePaths(joined, base.c_str(), image.file.c_str());
        // Names from the file stay inside the game tree.
        if (!InsideGameTree(path)) {
            *error = "image " + image.file + " lies outside the game tree";
            return false;
        }
        g.file = image.file;
        // This relative form, not the name in the file, is what FindGraph compares and what the
        // texture manager is asked for.
        g.resolved = RelativeToSpriteFolder(path);
        g.mode = std::clamp(image.mode, 0, 4);
        g.texture = GetTextureManager()->Acquire({g.resolved, 0, 0, format, kPoolManaged, 1});
        if (!g.texture) {
            *error = "picture " + g.resolved + " cannot be loaded";
            return false;
        }
    }
    points.resize(file.points.size());
    for (size_t p = 0; p < file.points.size(); ++p)
        for (uint32_t packed : file.points[p])
            points[p].push_back({static_cast<float>(QmaPointX(packed)),
                                 static_cast<float>(QmaPointY(packed)), UnsetFloat()});
    pages.resize(static_cast<size_t>(file.pageCount));
    for (const QmaCell& cell : file.cells) {
        // Page and image numbers index directly, so they must already lie within pageCount and the
        // image list when the cells arrive here.
        SharePage& page = pages[cell.page];
        if (page.pieces.empty()) page.pieces.reserve(4);
        const ShareGraph& g = graphs[cell.image];
        page.pieces.emplace_back();
        // Texture coordinates are divided by the size of the loaded texture, so this needs the
        // picture in hand.
        page.pieces.back().SetFromCell(cell, g.texture->width, g.texture->height, g.mode, is3D);
    }
    // t.cell counts within its page, in the order the cells were appended above.
    for (const QmaTransform& t : file.transforms)
        pages[t.page].pieces[t.cell].SetTransform(t.rotation, t.scale, is3D);
    labels.resize(file.labels.size());
    for (size_t i = 0; i < file.labels.size(); ++i) {
        labels[i].label = file.labels[i].name;
        // Only the text is stored here; compiling is left to the users of the script, as
        // ReadDirectives does for its label.
        labels[i].script = std::make_unique<AnimeScript>();
        labels[i].script->text = file.labels[i].script;
    }
    return true;
}

// An index outside the list, such as the -1 of a piece without a picture, gives null, and DrawItem
// skips such a piece.
ManagedTexture* Share::GetGraphTexture(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < graphs.size()
               ? graphs[static_cast<size_t>(index)].texture
               : nullptr;
}

int32_t Share::FindGraph(const char* resolved_name) const {
    for (size_t i = 0; i < graphs.size(); ++i)
        if (SameName(graphs[i].resolved, resolved_name)) return static_cast<int32_t>(i);
    return -1;
}

// Case is ignored and the first of several equal labels wins. The pointer leads into `labels`, so
// it holds only while that list is unchanged.
ShareAnime* Share::FindAnime(const char* label) {
    if (!label || !*label) return nullptr;
    for (ShareAnime& a : labels)
        if (SameName(a.label, label)) return &a;
    return nullptr;
}

const char* Share::GetLabel(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < labels.size()
               ? labels[static_cast<size_t>(index)].label.c_str()
               : nullptr;
}

int32_t Share::MapPage(int32_t page) const {
    // Pages beyond the map keep their number, and a negative entry hides the page because
    // SubmitItem refuses it. With the map {0, -1, 5}, page 2 becomes 5, page 1 is dropped and page
    // 3 stays 3.
    if (pageMapInUse && page >= 0 && static_cast<size_t>(page) < pageMap.size())
        return pageMap[static_cast<size_t>(page)];
    return page;
}

int32_t Share::PointCount() const {
    size_t n = 0;
    for (const auto& p : points) n += p.size();
    return static_cast<int32_t>(n);
}

void Share::ReadDirectives() {
    // Cleared before the search, so a share without the label also counts as read.
    directivesPending = false;
    pageMapInUse = orderInUse = false;
    ShareAnime* cloth = FindAnime("@CLOTH");
    if (!cloth || !cloth->script) return;
    // The directives are parsed from the compiled script, so compiling comes first.
    CompileAnimeScript(*cloth->script, nullptr);
    AnimeDirectives d = ParseAnimeDirectives(*cloth->script);
    totalOrder = d.totalOrder;
    order = std::move(d.order);
    pageMap = std::move(d.pageMap);
    pageMapInUse = !pageMap.empty();
    // A total order other than 0 or a non-empty list is enough to put the drawing order in use.
    orderInUse = totalOrder != 0 || !order.empty();
}

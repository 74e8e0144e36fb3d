// Fuzz target of the X-file reader (text, binary and compressed forms): the parse, the
// hierarchy with its meshes, skins and animation sets on a headless device (when one can be
// made), a few steps of the animation with callbacks, one merged mesh, and the compact form
// of animation sets read from the raw input. Built with libFuzzer (-DVORN_FUZZ=ON, clang)
// or as a plain program that replays the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_device.h"
#include "fuzz/replay_main.h"
#include "platform/xfile/hierarchy.h"

namespace {

using namespace platform;

class Allocator : public XAllocateHierarchy {
  public:
    GfxResult CreateFrame(const char* name, XFrame** out) override {
        auto* f = new XFrame;
        if (name) f->name = strdup(name);
        *out = f;
        return kGfxOk;
    }
    GfxResult CreateMeshContainer(const char*, const XMeshData& data, const XMaterial*, const void*,
                                  uint32_t, const uint32_t*, XSkinInfo* skin,
                                  XMeshContainer** out) override {
        auto* c = new XMeshContainer;
        c->mesh_data = data;
        data.mesh->AddRef();
        c->skin_info = skin;
        if (skin) skin->AddRef();
        *out = c;
        return kGfxOk;
    }
    GfxResult DestroyFrame(XFrame* f) override {
        free(f->name);
        delete f;
        return kGfxOk;
    }
    GfxResult DestroyMeshContainer(XMeshContainer* c) override {
        c->mesh_data.mesh->Release();
        if (c->skin_info) c->skin_info->Release();
        delete c;
        return kGfxOk;
    }
};

class Counter : public XAnimationCallbackHandler {
  public:
    GfxResult HandleCallback(uint32_t, void*) override {
        ++calls;
        return kGfxOk;
    }
    int calls = 0;
};

// Skins every skinned container into a copy of its mesh, as the program does each frame.
void Skin(XFrame* f) {
    for (; f; f = f->sibling) {
        for (XMeshContainer* c = f->mesh_container; c; c = c->next) {
            if (!c->skin_info) continue;
            std::vector<Matrix> bones(c->skin_info->GetNumBones(), MatrixRotationZ(0.5f));
            XMesh* copy = nullptr;
            if (GfxFailed(c->mesh_data.mesh->CloneMeshFVF(kMeshManaged, c->mesh_data.mesh->GetFVF(),
                                                          nullptr, &copy)))
                continue;
            void *src = nullptr, *dst = nullptr;
            if (!GfxFailed(c->mesh_data.mesh->LockVertexBuffer(kLockReadOnly, &src))) {
                if (!GfxFailed(copy->LockVertexBuffer(0, &dst))) {
                    c->skin_info->UpdateSkinnedMesh(bones.data(), nullptr, src, dst);
                    copy->UnlockVertexBuffer();
                }
                c->mesh_data.mesh->UnlockVertexBuffer();
            }
            copy->Release();
        }
        Skin(f->first_child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    XAnimationSet* set = nullptr;
    if (!GfxFailed(XAnimationSet::CreateCompressed("s", 4800, kPlaybackLoop, file, {}, &set)))
        set->Release();

    XFileDocument doc;
    if (!doc.Parse(file).ok()) return 0;
    GfxDevice* device = FuzzDevice();
    if (!device) return 0;
    Allocator alloc;
    XFrame* root = nullptr;
    XAnimationController* controller = nullptr;
    std::string reason;
    if (!GfxFailed(LoadMeshHierarchyFromX(doc, kMeshManaged, device, &alloc, nullptr, &root,
                                          &controller, &reason))) {
        Skin(root);
        if (controller) {
            Counter counter;
            for (uint32_t i = 0; i < controller->GetNumAnimationSets() && i < 4; ++i) {
                XAnimationSet* s = nullptr;
                controller->GetAnimationSet(i, &s);
                std::vector<uint8_t> packed;
                if (!GfxFailed(s->Compress(0, 0, nullptr, &packed))) {
                    const XCallbackKey keys[] = {{0, nullptr}, {s->GetPeriod() * 2400, nullptr}};
                    XAnimationSet* c = nullptr;
                    if (!GfxFailed(XAnimationSet::CreateCompressed(
                            s->GetName(), 4800, kPlaybackPingPong, packed, keys, &c))) {
                        controller->SetTrackAnimationSet(1, c);
                        controller->SetTrackEnable(1, true);
                        c->Release();
                    }
                }
                s->Release();
                controller->KeyTrackWeight(0, 0, controller->GetTime(), 0.3,
                                           kTransitionEaseInEaseOut);
                controller->AdvanceTime(0.37, &counter);
            }
            controller->Release();
        }
        FrameDestroy(root, &alloc);
    }
    XMeshFromFile merged;
    if (!GfxFailed(LoadMeshFromXInMemory(file, kMeshSystemMem, device, true, &merged, &reason)))
        merged.mesh->Release();
    return 0;
}

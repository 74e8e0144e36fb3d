// Scoped device states for a block of drawing code: the constructor sets (or, for a plain
// block, only saves) the listed states, the destructor puts the values from before back, in
// reverse order, so a state listed twice ends with the value it had before the block. A
// state of 0, or one the device cannot read, is neither set nor restored. All of them work
// on the device of the one D3DApplication; failures of the set calls are ignored.
#pragma once

#include <cstdint>
#include <vector>

// Items of the constant tables the callers hand in.
struct RenderStateItem {
    uint32_t state;  // 0: skipped
    uint32_t value;
};
struct SamplerStateItem {
    uint32_t sampler;
    uint32_t type;  // 0: skipped
    uint32_t value;
};
struct TextureStageStateItem {
    uint32_t stage;
    uint32_t type;  // 0: skipped
    uint32_t value;
};

// The restoring half of RenderStateGuard; not made on its own.
class RenderStateSave {
  public:
    virtual ~RenderStateSave();
    RenderStateSave(const RenderStateSave&) = delete;
    RenderStateSave& operator=(const RenderStateSave&) = delete;

  protected:
    RenderStateSave() = default;
    uint32_t state = 0;  // 0: inactive
    uint32_t savedValue = 0;
};

class RenderStateGuard : public RenderStateSave {
  public:
    explicit RenderStateGuard(const RenderStateItem& item);
    RenderStateGuard(uint32_t state, uint32_t value)
        : RenderStateGuard(RenderStateItem{state, value}) {}
};

class RenderStateBlock {
  public:
    RenderStateBlock(const RenderStateItem* table, int count);
    virtual ~RenderStateBlock();
    RenderStateBlock(const RenderStateBlock&) = delete;
    RenderStateBlock& operator=(const RenderStateBlock&) = delete;

  protected:
    RenderStateBlock(const RenderStateItem* table, int count, bool set);
    struct Entry {
        uint32_t state;  // 0: inactive
        uint32_t savedValue;
    };
    std::vector<Entry> entries;
};

class RenderStateBlockGuard : public RenderStateBlock {
  public:
    RenderStateBlockGuard(const RenderStateItem* table, int count)
        : RenderStateBlock(table, count, true) {}
};

class SamplerStateBlock {
  public:
    SamplerStateBlock(const SamplerStateItem* table, int count);
    virtual ~SamplerStateBlock();
    SamplerStateBlock(const SamplerStateBlock&) = delete;
    SamplerStateBlock& operator=(const SamplerStateBlock&) = delete;

  protected:
    SamplerStateBlock(const SamplerStateItem* table, int count, bool set);
    struct Entry {
        uint32_t sampler;
        uint32_t type;  // 0: inactive
        uint32_t savedValue;
    };
    std::vector<Entry> entries;
};

class SamplerStateBlockGuard : public SamplerStateBlock {
  public:
    SamplerStateBlockGuard(const SamplerStateItem* table, int count)
        : SamplerStateBlock(table, count, true) {}
};

class TextureStageStateBlock {
  public:
    virtual ~TextureStageStateBlock();
    TextureStageStateBlock(const TextureStageStateBlock&) = delete;
    TextureStageStateBlock& operator=(const TextureStageStateBlock&) = delete;

  protected:
    TextureStageStateBlock(const TextureStageStateItem* table, int count, bool set);
    struct Entry {
        uint32_t stage;
        uint32_t type;  // 0: inactive
        uint32_t savedValue;
    };
    std::vector<Entry> entries;
};

class TextureStageStateBlockGuard : public TextureStageStateBlock {
  public:
    TextureStageStateBlockGuard(const TextureStageStateItem* table, int count)
        : TextureStageStateBlock(table, count, true) {}
};

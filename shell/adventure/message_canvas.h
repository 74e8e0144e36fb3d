// The message window on the drawing device: the text texture "MSG" (a render target the
// size of the view rounded up to powers of two; its upper part, rows 0 to G, holds the text
// in grey, the part below it the same text in colour), the planes "MSG SHADOW" and
// "MSG MASK" over the grey part and "MSG WORD" over the coloured part, the translucent back
// "MSG BACK" in the colour "WndColor" with a 32-pixel soft edge above it, and the text and
// ruby fonts.
#pragma once

#include "foundation/ref.h"
#include "shell/adventure/message_window.h"

struct D3DFont;
struct D3DPlane;
struct D3DTexture;

class D3DMessageCanvas : public MessageCanvas {
  public:
    ~D3DMessageCanvas() override;

    bool EnsureTexture(const MessageMetrics& metrics) override;
    bool HasTexture() const override { return texture_ != nullptr; }
    void ClearTexture() override;
    void DrawWindowText(const MessageDraw& draw, const MessageMetrics& metrics) override;
    void DropTextureBackup() override;
    void RefreshPlanes() override;
    void ReleaseBack() override;
    void Release() override;

    // Draws the window over the scene (the reader sees it while the page holds lines):
    // the back, the face, then the text planes as shadow, mask and coloured text.
    void DrawWindow(void (*draw_face)());
    // Makes MSG BACK when it is missing.
    void EnsureBack();
    // Rebuilds MSG BACK's vertices in the colour.
    void BuildMessageBack(uint32_t colour);

  private:
    D3DFont* TextFont(const MessageMetrics& metrics);
    D3DFont* RubyFont(const MessageMetrics& metrics);

    Ref<D3DTexture> texture_;
    Ref<D3DPlane> planes_[3];  // MSG SHADOW, MSG MASK, MSG WORD
    Ref<D3DPlane> back_;
    Ref<D3DFont> font_;
    D3DFont* ruby_ = nullptr;  // one reference, kept until the program ends
};

D3DMessageCanvas& DeviceMessageCanvas();

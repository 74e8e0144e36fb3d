// BillboardPiece: one cell of a sprite page as the renderer draws it: texture coordinates of
// its corners, its size and corner in scene units (48 image pixels to a unit), its blend mode,
// and for a 3D sprite its own rotation and scale with a cached local matrix.
#pragma once

#include <cstdint>

#include "platform/math/math.h"

struct QmaCell;

// Image pixels to a scene unit.
inline constexpr float kPixelsPerUnit = 48.0f;
inline constexpr float kUnitsPerPixel = 0.020833334f;

struct BillboardPiece {
    int32_t image = -1;
    // Left-top, right-top, right-bottom, left-bottom (u, v).
    float uv[4][2] = {};
    // The sprite's origin in texture coordinates (v held inside the cell).
    float originU = 0, originV = 0;
    float width = 0, height = 0;  // scene units
    float x = 0, y = 0;           // top-left corner from the sprite's origin, scene units
    int32_t blend = 0;            // 0..4 from the file
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    bool is3D = false;
    bool hasTransform = false;
    bool matrixValid = false;
    platform::Matrix matrix;
    bool lastRotate = false, lastPrimary = false;

    // From a cell of a texture of that size (the picture's own size).
    void SetFromCell(const QmaCell& cell, float texture_width, float texture_height, int32_t mode,
                     bool share_is_3d);
    // Rotation (brought into [0, 2pi)) and scale of a level-3 transform record.
    void SetTransform(const float rotation_in[3], const float scale_in[3], bool share_is_3d);
    // The piece's local matrix (row vectors): for a 3D piece its scale about its centre, for a
    // glow piece 7.5 % larger about the point between its centre and the origin, its rotation
    // when asked; then its corner offset. Cached per (rotate, primary) unless forced.
    const platform::Matrix& GetMatrix(bool rotate, bool primary, bool force);
};

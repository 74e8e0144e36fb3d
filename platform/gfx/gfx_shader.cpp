// The fixed-function pipeline as GLSL: one small program per combination of states that
// changes the code (the ProgramKey); everything else is a uniform.
//
// Index of this file:
// [SECTION] Program keys
// [SECTION] Shader sources
// [SECTION] The vertex stage
// [SECTION] The texture stages
// [SECTION] The fragment stage
// [SECTION] Compiling
#include <sstream>

#include "platform/gfx/gfx_internal.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Program keys

size_t ProgramKeyHash::operator()(const ProgramKey& k) const {
    // FNV-1a taken over 32-bit words instead of bytes. It reads the key as raw memory, so padding
    // and unused fields count too: two keys that should share a program must match in every byte,
    // which means the whole key has to be filled in before it is looked up. A field that does not
    // end on a 4-byte boundary would leave tail bytes out of the hash.
    const auto* p = reinterpret_cast<const uint32_t*>(&k);
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k / 4; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Shader sources

namespace {

// Declarations shared by each generated vertex shader, whatever the key; EmitVertex appends main()
// after them. The attribute locations fixed here are what the vertex array setup has to match. The
// array sizes are limits as well: u_light_count may not exceed 8, and u_tex_matrix and the v_tex
// outputs cover two stages, so raising kEmulatedTextureStages means extending both heads.
const char* kVertexHead = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec4 a_specular;
layout(location = 4) in vec4 a_tex0;
layout(location = 5) in vec4 a_tex1;
layout(location = 6) in vec4 a_tex2;
layout(location = 7) in vec4 a_tex3;
layout(location = 8) in vec4 a_tex4;
layout(location = 9) in vec4 a_tex5;
layout(location = 10) in vec4 a_tex6;
layout(location = 11) in vec4 a_tex7;
uniform mat4 u_world;
uniform mat4 u_world_view;
uniform mat4 u_projection;
uniform mat3 u_normal_matrix;
uniform mat4 u_tex_matrix[2];
uniform vec4 u_viewport;      // x, y, width, height
uniform vec4 u_depth;         // min z, max z, remap to -1..1 (0 or 1), unused
uniform vec4 u_mat_diffuse, u_mat_ambient, u_mat_specular, u_mat_emissive;
uniform float u_mat_power;
uniform vec4 u_ambient;
uniform int u_light_count;
uniform int u_light_type[8];
uniform vec4 u_light_diffuse[8], u_light_specular[8], u_light_ambient[8];
uniform vec3 u_light_position[8], u_light_direction[8];
uniform vec4 u_light_attenuation[8];  // a0, a1, a2, range
uniform vec4 u_light_spot[8];         // cos(theta / 2), cos(phi / 2), falloff, unused
uniform vec4 u_fog;                   // start, end, density, unused
uniform float u_point_size;
uniform vec4 u_clip_plane[6];
out vec4 v_diffuse;
out vec4 v_specular;
out vec4 v_tex0;
out vec4 v_tex1;
out float v_fog;
out float v_fog_depth;
vec4 TexAttr(int i) {
    if (i == 0) return a_tex0; if (i == 1) return a_tex1; if (i == 2) return a_tex2;
    if (i == 3) return a_tex3; if (i == 4) return a_tex4; if (i == 5) return a_tex5;
    if (i == 6) return a_tex6; return a_tex7;
}
)";

// The in variables must agree in name and type with the outputs declared in kVertexHead, otherwise
// the program does not link. u_fog has the same layout in both stages, since fog can be computed
// in either one.
const char* kFragmentHead = R"(#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec4 v_tex0;
in vec4 v_tex1;
in float v_fog;
in float v_fog_depth;
uniform sampler2D u_sampler0;
uniform sampler2D u_sampler1;
uniform vec4 u_tfactor;
uniform float u_alpha_ref;
uniform vec4 u_fog;
uniform vec4 u_fog_color;
uniform vec4 u_bump;      // bump matrix 00, 01, 10, 11 of stage 0
uniform vec2 u_bump_lum;  // luminance scale and offset of stage 0
layout(location = 0) out vec4 o_color;
)";

// ---------------------------------------------------------------------------------------
// [SECTION] The vertex stage

std::string MaterialSource(int source, const char* material, const ProgramKey& k) {
    // Gives the GLSL name to read a material colour from. A vertex colour is used when
    // colour-per-vertex is on, the source asks for it and the vertex format really has it; in each
    // other case the material uniform steps in, so a format without colours still lights correctly
    // from the material.
    if (k.color_vertex && source == kMcsColor1 && k.has_diffuse) return "a_diffuse";
    if (k.color_vertex && source == kMcsColor2 && k.has_specular) return "a_specular";
    return material;
}

// Writes main() of the vertex shader into s. Both position branches declare eye and set
// v_fog_depth, because the fog and texture code after them reads eye without knowing which branch
// ran. The key is tested here, in C++, so the GLSL holds just the code that this combination of
// states needs.
void EmitVertex(std::ostringstream& s, const ProgramKey& k) {
    s << kVertexHead << "void main() {\n";
    // Position is already in pixels and its w holds the reciprocal of the clip w: 0.5 gives w = 2.
    // Multiplying ndc and z by w cancels the later perspective divide but keeps interpolation
    // perspective-correct. With a viewport at 0 and 640 wide, x = 319.5 gives 320 / 640 * 2 - 1 =
    // 0, the centre. Lighting and clip planes are not applied on this path, and eye carries just w
    // as its depth.
    if (k.pretransformed) {
        // Pixel centres sit on integer coordinates: x + 0.5 is the OpenGL window position.
        s << "    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
             "    vec2 ndc = (a_position.xy + 0.5 - u_viewport.xy) / u_viewport.zw * 2.0 - 1.0;\n"
             "    float z = u_depth.z != 0.0 ? a_position.z * 2.0 - 1.0 : a_position.z;\n"
             "    gl_Position = vec4(ndc * w, z * w, w);\n"
             "    vec4 eye = vec4(0.0, 0.0, w, 1.0);\n"
             "    v_diffuse = a_diffuse;\n"
             "    v_specular = a_specular;\n"
             "    v_fog_depth = w;\n";
    } else {
        // The projection gives depth in 0..w. It is first squeezed into the viewport's min..max
        // range, then stretched to -w..w if u_depth.z asks for it: with min 0, max 0.5 and z = w,
        // z becomes 0.5w and then 0. The y flip matches the pretransformed path, where y already
        // grows downwards, so both kinds of geometry land the same way up in the render target.
        s << "    vec4 world = u_world * vec4(a_position.xyz, 1.0);\n"
             "    vec4 eye = u_world_view * vec4(a_position.xyz, 1.0);\n"
             "    vec4 clip = u_projection * eye;\n"
             "    clip.z = clip.z * (u_depth.y - u_depth.x) + u_depth.x * clip.w;\n"
             "    if (u_depth.z != 0.0) clip.z = clip.z * 2.0 - clip.w;\n"
             "    clip.y = -clip.y;\n"
             "    gl_Position = clip;\n"
             "    v_fog_depth = clip.w;\n";
        // Planes are tested against the world position, so u_clip_plane must hold world-space
        // equations. The loop is unrolled here because GLSL sizes gl_ClipDistance implicitly just
        // from constant indices.
        for (int i = 0; i < 6; ++i)
            if (k.clip_planes & (1u << i))
                s << "    gl_ClipDistance[" << i << "] = dot(u_clip_plane[" << i << "], world);\n";
        // Lighting is done per vertex in eye space: light positions and directions must be
        // supplied in that space, and directions with unit length, since the shader uses them as
        // they are.
        if (k.lighting) {
            // The four material colours are resolved once before the light loop. Each may come
            // from the vertex or from a uniform, and the loop does not need to know which.
            s << "    vec4 mdiff = " << MaterialSource(k.diffuse_src, "u_mat_diffuse", k) << ";\n"
              << "    vec4 mamb = " << MaterialSource(k.ambient_src, "u_mat_ambient", k) << ";\n"
              << "    vec4 mspec = " << MaterialSource(k.specular_src, "u_mat_specular", k) << ";\n"
              << "    vec4 memis = " << MaterialSource(k.emissive_src, "u_mat_emissive", k)
              << ";\n";
            // Without a normal, n stays zero, so each dot product is 0 and just ambient and
            // emissive light remain.
            s << (k.has_normal ? "    vec3 n = u_normal_matrix * a_normal;\n"
                               : "    vec3 n = vec3(0.0);\n");
            // The length test keeps a zero normal from being normalised, which would divide by
            // zero and spread undefined values into the colour.
            if (k.normalize) s << "    if (dot(n, n) > 0.0) n = normalize(n);\n";
            // Type 3 is a directional light with no attenuation; the others use position, range
            // and the a0, a1, a2 polynomial, and type 2 adds a cone. Inside the inner cone the
            // spot factor is 1, outside the outer cone 0, and between them it falls off: with
            // cosines 0.9 and 0.7, rho = 0.8 and falloff 1 it is 0.1 / 0.2 = 0.5. The light's
            // ambient part is attenuated as well, but does not depend on the normal.
            s << "    vec3 amb = u_ambient.rgb * mamb.rgb;\n"
                 "    vec3 diff = vec3(0.0);\n"
                 "    vec3 spec = vec3(0.0);\n"
                 "    for (int i = 0; i < u_light_count; ++i) {\n"
                 "        vec3 l;\n"
                 "        float att = 1.0;\n"
                 "        if (u_light_type[i] == 3) {\n"
                 "            l = -u_light_direction[i];\n"
                 "        } else {\n"
                 "            l = u_light_position[i] - eye.xyz;\n"
                 "            float d = length(l);\n"
                 "            if (d > u_light_attenuation[i].w) continue;\n"
                 "            l = d > 0.0 ? l / d : vec3(0.0, 0.0, -1.0);\n"
                 "            float q = u_light_attenuation[i].x + u_light_attenuation[i].y * d +\n"
                 "                      u_light_attenuation[i].z * d * d;\n"
                 "            att = q > 0.0 ? 1.0 / q : 1.0;\n"
                 "            if (u_light_type[i] == 2) {\n"
                 "                float rho = dot(-l, u_light_direction[i]);\n"
                 "                vec4 sp = u_light_spot[i];\n"
                 "                if (rho <= sp.y) att = 0.0;\n"
                 "                else if (rho < sp.x) att *= pow((rho - sp.y) / (sp.x - sp.y), "
                 "sp.z);\n"
                 "            }\n"
                 "        }\n"
                 "        float ndl = max(dot(n, l), 0.0);\n"
                 "        amb += u_light_ambient[i].rgb * mamb.rgb * att;\n"
                 "        diff += u_light_diffuse[i].rgb * mdiff.rgb * ndl * att;\n";
            // Still inside the GLSL light loop. The highlight uses the half vector between light
            // and viewer, and the ndl test stops it from showing on faces turned away from the
            // light. Without local_viewer the direction to the viewer is the constant -z, as for a
            // viewer infinitely far away in an eye space that looks along +z.
            if (k.specular_enable) {
                s << "        if (ndl > 0.0) {\n"
                  << (k.local_viewer ? "            vec3 v = normalize(-eye.xyz);\n"
                                     : "            vec3 v = vec3(0.0, 0.0, -1.0);\n")
                  << "            vec3 h = normalize(l + v);\n"
                     "            spec += u_light_specular[i].rgb * mspec.rgb *\n"
                     "                    pow(max(dot(n, h), 0.0), u_mat_power) * att;\n"
                     "        }\n";
            }
            // Closes the light loop. Alpha is not lit: it comes straight from the diffuse material
            // source. Specular stays in its own output so that the fragment stage can add it after
            // texturing.
            s << "    }\n"
                 "    v_diffuse = clamp(vec4(memis.rgb + amb + diff, mdiff.a), 0.0, 1.0);\n"
                 "    v_specular = vec4(clamp(spec, 0.0, 1.0), a_specular.a);\n";
        } else {
            // Unlit vertices hand their colours on unchanged. has_diffuse is not consulted here,
            // so a format without colours gets whatever constant value the attribute currently
            // has.
            s << "    v_diffuse = a_diffuse;\n"
                 "    v_specular = a_specular;\n";
        }
    }
    // Vertex fog factor: 1 clear, 0 all fog colour.
    switch (k.vertex_fog) {
        // Mode 1 takes a ready-made factor from the specular alpha. It reads the attribute and not
        // v_specular, so lighting has no influence on it.
        case 1:
            s << "    v_fog = a_specular.a;\n";
            break;
        case 2:
        case 3:
        case 4:
            // Modes 2 to 4 are linear, exponential and squared exponential. The distance is the
            // true length from the eye with range_fog, else just the depth. Linear with start 10,
            // end 50 and a distance of 20 gives (50 - 20) / 40 = 0.75, so three quarters of the
            // surface colour remain.
            s << (k.range_fog ? "    float fd = length(eye.xyz);\n" : "    float fd = eye.z;\n");
            if (k.vertex_fog == 2)
                s << "    v_fog = clamp((u_fog.y - fd) / (u_fog.y - u_fog.x), 0.0, 1.0);\n";
            else if (k.vertex_fog == 3)
                s << "    v_fog = clamp(exp(-u_fog.z * fd), 0.0, 1.0);\n";
            else
                s << "    v_fog = clamp(exp(-(u_fog.z * fd) * (u_fog.z * fd)), 0.0, 1.0);\n";
            break;
        default:
            // The fragment shader may read v_fog even with no vertex fog mode, so it is written
            // here too; 1 means no fog.
            s << "    v_fog = 1.0;\n";
    }
    // Writes one v_tex output per stage. The GLSL braces give each stage its own tc, rn and re, so
    // the names can repeat.
    for (int st = 0; st < kEmulatedTextureStages; ++st) {
        const ProgramKey::Stage& g = k.stage[st];
        s << "    {\n";
        // Cases 1 to 3 generate coordinates from the eye-space normal, the eye-space position and
        // the view direction reflected about the normal. They set w to 1, so the translation of a
        // texture matrix applies to them. Anything else reads the vertex attribute chosen by
        // coord_index.
        switch (g.texgen) {
            case 1:
                s << "        vec4 tc = vec4(u_normal_matrix * a_normal, 1.0);\n";
                break;
            case 2:
                s << "        vec4 tc = vec4(eye.xyz, 1.0);\n";
                break;
            case 3:
                s << "        vec3 rn = normalize(u_normal_matrix * a_normal);\n"
                     "        vec3 re = normalize(eye.xyz);\n"
                     "        vec4 tc = vec4(reflect(re, rn), 1.0);\n";
                break;
            default: {
                s << "        vec4 tc = TexAttr(" << g.coord_index << ");\n";
                // Missing coordinates: the first becomes 1, the rest 0, so that a transform
                // of two-dimensional coordinates takes its translation from the third row.
                if (g.coord_size == 1) s << "        tc = vec4(tc.x, 1.0, 0.0, 0.0);\n";
                // With (u, v, 1, 0) the third matrix column, in GLSL's column terms, is added as
                // an offset, and the fourth has no effect.
                if (g.coord_size == 2) s << "        tc = vec4(tc.xy, 1.0, 0.0);\n";
                // Three coordinates are a full position, so w = 1 and the translation sits in the
                // usual fourth place. Four coordinates pass through untouched.
                if (g.coord_size == 3) s << "        tc = vec4(tc.xyz, 1.0);\n";
            }
        }
        // The full 4x4 matrix is applied for any nonzero count; the count itself matters just for
        // choosing the divisor of a projected transform.
        if (g.transform_count) {
            s << "        tc = u_tex_matrix[" << st << "] * tc;\n";
            if (g.projected) {
                // The divisor is the last component the transform produces. With a count of 3, (4,
                // 2, 2, 0) becomes (2, 1, 1, 0), and the fragment stage samples at (2, 1). The
                // division is done per vertex and is left out when the divisor is 0.
                const char* last = g.transform_count == 2   ? "tc.y"
                                   : g.transform_count == 3 ? "tc.z"
                                                            : "tc.w";
                s << "        if (" << last << " != 0.0) tc /= " << last << ";\n";
            }
        }
        s << "        v_tex" << st << " = tc;\n    }\n";
    }
    // gl_PointSize takes effect when GL_PROGRAM_POINT_SIZE is enabled; otherwise OpenGL uses its
    // own fixed point size.
    s << "    gl_PointSize = u_point_size;\n}\n";
}

// ---------------------------------------------------------------------------------------
// [SECTION] The texture stages

std::string Arg(uint32_t arg, int stage) {
    // Builds the GLSL operand for one stage argument. The result is always a vec4 that is either a
    // plain name, a constructor call or in parentheses, so Op can put an operator or .a next to it
    // without changing the meaning.
    std::string base;
    switch (arg & kTaSelectMask) {
        case kTaDiffuse:
            base = "v_diffuse";
            break;
        case kTaCurrent:
            base = "cur";
            break;
        case kTaTexture:
            base = "tex" + std::to_string(stage);
            break;
        case kTaTFactor:
            base = "u_tfactor";
            break;
        case kTaSpecular:
            base = "v_specular";
            break;
        // There is no temporary register in the generated shader, so reading it gives zero.
        case kTaTemp:
            base = "vec4(0.0)";
            break;
        default:
            base = "vec4(1.0)";
            break;
    }
    // The order matters: alpha is replicated first and the result then inverted. A texture
    // argument of stage 0 with both flags becomes (vec4(1.0) - vec4(tex0.a)).
    if (arg & kTaAlphaReplicate) base = "vec4(" + base + ".a)";
    if (arg & kTaComplement) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// The expression of one operation on vec4 arguments a1 and a2 (the caller picks rgb or a).
std::string Op(uint32_t op, const std::string& a1, const std::string& a2, int stage) {
    // The sampled colour of this stage, needed by the blends that weigh by texture alpha even if
    // neither argument is the texture. EmitFragment must already have declared it.
    std::string t = "tex" + std::to_string(stage);
    switch (op) {
        case kTopSelectArg1:
            return a1;
        case kTopSelectArg2:
            return a2;
        case kTopModulate:
            return a1 + " * " + a2;
        case kTopModulate2x:
            return a1 + " * " + a2 + " * 2.0";
        case kTopModulate4x:
            return a1 + " * " + a2 + " * 4.0";
        case kTopAdd:
            return a1 + " + " + a2;
        case kTopAddSigned:
            return a1 + " + " + a2 + " - vec4(0.5)";
        case kTopAddSigned2x:
            return "(" + a1 + " + " + a2 + " - vec4(0.5)) * 2.0";
        case kTopSubtract:
            return a1 + " - " + a2;
        // a1 + a2 - a1 * a2, a sum that does not pass 1 for inputs in 0..1: 0.5 and 0.5 give 0.75.
        case kTopAddSmooth:
            return a1 + " + " + a2 + " * (vec4(1.0) - " + a1 + ")";
        // In the blends mix gets a2 first, so an alpha of 1 selects a1 and 0 selects a2.
        case kTopBlendDiffuseAlpha:
            return "mix(" + a2 + ", " + a1 + ", v_diffuse.a)";
        case kTopBlendTextureAlpha:
            return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
        case kTopBlendFactorAlpha:
            return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
        // For colours already multiplied by their alpha: a1 is added whole and just a2 is scaled
        // down.
        case kTopBlendTextureAlphaPm:
            return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
        case kTopBlendCurrentAlpha:
            return "mix(" + a2 + ", " + a1 + ", cur.a)";
        case kTopModulateAlphaAddColor:
            return a1 + " + " + a1 + ".a * " + a2;
        case kTopModulateColorAddAlpha:
            return a1 + " * " + a2 + " + " + a1 + ".a";
        case kTopModulateInvAlphaAddColor:
            return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
        case kTopModulateInvColorAddAlpha:
            return "(vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a";
        // Both arguments are vectors packed into 0..1 with 0.5 as zero. The factor 4 undoes the
        // halving of each: (1, 0.5, 0.5) with itself gives 4 * 0.25 = 1. The scalar goes to all
        // four channels.
        case kTopDotProduct3:
            return "vec4(clamp(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 +
                   ").rgb - 0.5), 0.0, 1.0))";
        // An operation without a case passes its first argument through, so the shader still
        // compiles.
        default:
            return a1;
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] The fragment stage

void EmitFragment(std::ostringstream& s, const ProgramKey& k) {
    // cur is the running result passed from stage to stage. It starts as the diffuse colour, so
    // with no active stage the pixel is simply that colour. bump and lum start as neutral values
    // and are changed by a bump stage for the stage after it.
    s << kFragmentHead << "void main() {\n"
      << "    vec4 cur = v_diffuse;\n"
      << "    vec2 bump = vec2(0.0);\n"
      << "    float lum = 1.0;\n";
    bool stopped = false;
    for (int st = 0; st < kEmulatedTextureStages && !stopped; ++st) {
        const ProgramKey::Stage& g = k.stage[st];
        // The first disabled stage ends the chain, and later stages are ignored even if they are
        // set up.
        if (g.color_op == kTopDisable || g.color_op == 0) break;
        std::string t = "tex" + std::to_string(st);
        if (g.has_texture)
            s << "    vec4 " << t << " = texture(u_sampler" << st << ", v_tex" << st
              << ".xy + bump);\n";
        else
            s << "    vec4 " << t << " = vec4(1.0);\n";
        // lum is still 1 here unless an earlier stage was a luminance bump stage.
        if (st > 0) s << "    " << t << ".rgb *= lum;\n";
        if (g.color_op == kTopBumpEnvMap || g.color_op == kTopBumpEnvMapLuminance) {
            // Signed du, dv turn the next stage's coordinates through the bump matrix.
            s << "    bump = vec2(u_bump.x * " << t << ".r + u_bump.z * " << t << ".g, u_bump.y * "
              << t << ".r + u_bump.w * " << t << ".g);\n";
            if (g.color_op == kTopBumpEnvMapLuminance)
                s << "    lum = clamp(" << t << ".b * u_bump_lum.x + u_bump_lum.y, 0.0, 1.0);\n";
            // A bump stage produces no colour: cur goes on unchanged to the next stage, which
            // samples at the shifted coordinates.
            continue;
        }
        std::string c1 = Arg(g.color_arg1, st), c2 = Arg(g.color_arg2, st);
        std::string a1 = Arg(g.alpha_arg1, st), a2 = Arg(g.alpha_arg2, st);
        // rgb and a are both worked out before cur is assigned, because the alpha expression may
        // read cur and must see the value from the previous stage. Clamping after each stage keeps
        // sums and 2x or 4x products in 0..1, as the next stage expects.
        s << "    {\n"
          << "        vec3 rgb = clamp((" << Op(g.color_op, c1, c2, st) << ").rgb, 0.0, 1.0);\n";
        // With no alpha operation the alpha of the previous stage is kept.
        if (g.alpha_op == kTopDisable || g.alpha_op == 0)
            s << "        float a = cur.a;\n";
        else
            s << "        float a = clamp((" << Op(g.alpha_op, a1, a2, st) << ").a, 0.0, 1.0);\n";
        s << "        cur = vec4(rgb, a);\n    }\n";
    }
    if (k.specular_enable) s << "    cur.rgb = clamp(cur.rgb + v_specular.rgb, 0.0, 1.0);\n";
    // Alpha is compared in whole steps of 1/255, so u_alpha_ref has to be on the 0..255 scale: 0.5
    // becomes floor(128.0) = 128. Rounding makes the equality tests dependable. alpha_func indexes
    // kTests directly and must lie within it; function 5, for instance, keeps the pixel if a > r.
    if (k.alpha_func && k.alpha_func != kCmpAlways) {
        static const char* kTests[] = {"",      "false",  "a < r",  "a == r", "a <= r",
                                       "a > r", "a != r", "a >= r", "true"};
        s << "    float a = floor(cur.a * 255.0 + 0.5);\n"
             "    float r = u_alpha_ref;\n"
             "    if (!("
          << kTests[k.alpha_func] << ")) discard;\n";
    }
    // Fog comes after the alpha test and touches rgb alone, so it cannot change which pixels are
    // discarded or how they blend. A table mode, computed per pixel from the interpolated w, takes
    // precedence over the factor from the vertex stage.
    if (k.fog_enable) {
        switch (k.table_fog) {
            case kFogLinear:
                s << "    float f = clamp((u_fog.y - v_fog_depth) / (u_fog.y - u_fog.x), 0.0, "
                     "1.0);\n";
                break;
            case kFogExp:
                s << "    float f = clamp(exp(-u_fog.z * v_fog_depth), 0.0, 1.0);\n";
                break;
            case kFogExp2:
                s << "    float f = clamp(exp(-(u_fog.z * v_fog_depth) * (u_fog.z * v_fog_depth)), "
                     "0.0, 1.0);\n";
                break;
            default:
                s << "    float f = clamp(v_fog, 0.0, 1.0);\n";
        }
        // f is the share of the surface colour that remains: 1 leaves the pixel as it is, 0 gives
        // pure fog colour.
        s << "    cur.rgb = mix(u_fog_color.rgb, cur.rgb, f);\n";
    }
    s << "    o_color = cur;\n}\n";
}

// ---------------------------------------------------------------------------------------
// [SECTION] Compiling

GLuint Compile(GLenum type, const std::string& source, std::string* error) {
    // Returns a shader object that the caller must delete, or 0 on failure.
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        // The whole generated source goes after the log, since the line numbers in the log refer
        // to text that exists nowhere else. The log is cut at the buffer size.
        if (error) *error = std::string(log) + "\n" + source;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Returns a program owned by the caller, or 0 with nothing left allocated. error may be null and
// is written just on failure.
GLuint Link(const std::string& vertex, const std::string& fragment, std::string* error) {
    GLuint v = Compile(GL_VERTEX_SHADER, vertex, error);
    if (!v) return 0;
    GLuint f = Compile(GL_FRAGMENT_SHADER, fragment, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    // Attached shaders are merely marked for deletion here; OpenGL frees them together with the
    // program, so no one has to keep their names.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        if (error) *error = log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

// Generates, compiles and links the program for one key, which is slow enough that the result is
// worth keeping per key. The caller still has to set the uniforms, including the samplers, which
// both start at texture unit 0. Uniforms the key's code does not use may have location -1, which
// OpenGL ignores when setting them.
GLuint BuildFixedFunctionProgram(const ProgramKey& key, std::string* error) {
    std::ostringstream vs, fs;
    EmitVertex(vs, key);
    EmitFragment(fs, key);
    return Link(vs.str(), fs.str(), error);
}

// Draws with four vertices as a triangle strip: numbers 0 to 3 give the corners (0,0), (1,0),
// (0,1) and (1,1), so number 2 is left and top. Core profile OpenGL still wants a vertex array
// object bound, even an empty one.
GLuint BuildPresentProgram(std::string* error) {
    // A quad from the vertex number alone: no buffer, no attributes.
    static const char* const kVertex = R"(#version 330 core
uniform vec4 u_rect;  // left, bottom, right, top in clip space
uniform vec4 u_uv;    // the same corners in the back buffer
out vec2 v_uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(mix(u_rect.xy, u_rect.zw, corner), 0.0, 1.0);
    v_uv = mix(u_uv.xy, u_uv.zw, corner);
}
)";
    // Alpha is forced to 1, so whatever the back buffer's alpha channel holds does not reach the
    // window.
    static const char* const kFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_back_buffer;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(texture(u_back_buffer, v_uv).rgb, 1.0); }
)";
    return Link(kVertex, kFragment, error);
}

}  // namespace platform

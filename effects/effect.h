// Battle effects: the root class of every effect object and the ways their owners give
// them back.
#pragma once

#include "foundation/object_lifetime.h"

// Every effect class derives from it by single inheritance and is destroyed through its
// virtual destructor, which may throw: SafeEffectRelease reports such exceptions.
class Effect {
  public:
    virtual ~Effect() noexcept(false) = default;

  protected:
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
};

// Destroys and frees the effect; null does nothing. Exceptions from the destructor pass on.
void DeleteEffect(Effect* effect);

// Empties the owner's slot, then deletes the effect with DeleteEffect; an exception becomes
// the "effect release." report and goes no further. Nothing happens for an empty slot.
void SafeEffectRelease(Effect*& slot) noexcept;

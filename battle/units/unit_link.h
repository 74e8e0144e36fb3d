// UnitLink: a counted reference from an object that belongs to a unit without being part of
// it (its death object, its shadow). The link keeps the unit alive as long as the object
// exists, and tells the object when it starts and stops holding it.
#pragma once

class UNIT;

class UnitLink {
  public:
    // Takes one reference to the unit (null: holds nothing).
    explicit UnitLink(UNIT* unit);
    // Gives the reference back when still held.
    virtual ~UnitLink() noexcept(false);
    UnitLink(const UnitLink&) = delete;
    UnitLink& operator=(const UnitLink&) = delete;

    virtual void OnLinkChanged(bool now_held) { (void)now_held; }

    UNIT* unit;
    bool held = false;
};

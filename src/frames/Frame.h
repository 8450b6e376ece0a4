#pragma once
// Reference frames arranged as a tree: each frame knows its parent and the transform to it.
#include <string>

namespace lowthrust {

class FrameTransform;
class GenericDate;

class Frame {
public:
    const std::string name;
    const Frame* const parent;  // null for a root; never owned
    const int depth;            // 0 for a root, parent's depth + 1 otherwise

    Frame(const std::string& name, const Frame* parent);
    Frame(const std::string& name, const Frame& parent);
    virtual ~Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Transform from this frame to its parent at the given date.
    virtual FrameTransform getTransform(const GenericDate& date) const = 0;

    // Transform from this frame to destination at the given date, through their nearest common
    // ancestor.
    FrameTransform getTransformTo(const Frame& destination, const GenericDate& date) const;

    // Frames are identified by their names.
    bool isEqual(const Frame& other) const { return name == other.name; }
    bool operator==(const Frame& other) const { return isEqual(other); }
    bool operator!=(const Frame& other) const { return !isEqual(other); }

    // The n-th ancestor (this frame for n = 0); throws CorvaneException when n exceeds depth.
    const Frame* getAncestor(int n) const;

    // Nearest common ancestor of a and b.
    static const Frame* findCommon(const Frame* a, const Frame* b);
};

// Geocentric celestial reference frame, the root of the tree.
class GcrfFrame : public Frame {
public:
    GcrfFrame() : Frame("GCRF", nullptr) {}
    FrameTransform getTransform(const GenericDate& date) const override;
};

// International celestial reference frame; identical to GCRF here.
class IcrfFrame : public Frame {
public:
    explicit IcrfFrame(const Frame* newParent) : Frame("ICRF", newParent) {}
    FrameTransform getTransform(const GenericDate& date) const override;
};

// Mean equator and equinox of J2000; identical to GCRF here.
class Eme2000Frame : public Frame {
public:
    explicit Eme2000Frame(const Frame* newParent) : Frame("EME2000", newParent) {}
    FrameTransform getTransform(const GenericDate& date) const override;
};

}  // namespace lowthrust

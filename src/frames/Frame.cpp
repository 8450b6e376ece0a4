/*
 * Frames form a tree linked by parent pointers and compared by name. A transform between two
 * frames is built by climbing from each to their nearest common ancestor, composing every frame's
 * transform to its parent, and joining the two chains through the inverse of the destination's
 * chain.
 */
#include "frames/Frame.h"

#include "core/CorvaneException.h"
#include "frames/FrameTransform.h"

namespace lowthrust {

// depth is read from the parent, so a parent must be fully constructed before any of its children.
Frame::Frame(const std::string& newName, const Frame* newParent)
    : name(newName), parent(newParent), depth(newParent == nullptr ? 0 : newParent->depth + 1) {}

Frame::Frame(const std::string& newName, const Frame& newParent) : Frame(newName, &newParent) {}

const Frame* Frame::getAncestor(int n) const {
    // A negative n skips the loop and returns this frame; n up to depth never walks past the root.
    if (n > depth) {
        throw CorvaneException("Frame with no ancestor");
    }
    const Frame* f = this;
    for (int k = 0; k < n; ++k) {
        f = f->parent;
    }
    return f;
}

const Frame* Frame::findCommon(const Frame* a, const Frame* b) {
    if (a->depth > b->depth) {
        a = a->getAncestor(a->depth - b->depth);
    } else if (b->depth > a->depth) {
        b = b->getAncestor(b->depth - a->depth);
    }
    // With both at the same depth they climb in step; e.g. ICRF and EME2000, both at depth 1,
    // differ by name and meet at their parent GCRF.
    while (!a->isEqual(*b)) {
        // Two roots of different names have no common ancestor.
        if (a->parent == nullptr || b->parent == nullptr) {
            throw CorvaneException("Frame with no ancestor");
        }
        a = a->parent;
        b = b->parent;
    }
    return a;
}

FrameTransform Frame::getTransformTo(const Frame& destination, const GenericDate& date) const {
    if (isEqual(destination)) {
        return FrameTransform::IDENTITY;
    }
    const Frame* common = findCommon(this, &destination);

    FrameTransform toCommon = FrameTransform::IDENTITY;
    for (const Frame* f = this; !f->isEqual(*common); f = f->parent) {
        // Each step appends the next parent link, so toCommon maps this frame onto the common
        // ancestor; the composed name grows by "/<name>" at every step.
        toCommon = FrameTransform(date, toCommon, f->getTransform(date));
    }
    FrameTransform destinationToCommon = FrameTransform::IDENTITY;
    for (const Frame* f = &destination; !f->isEqual(*common); f = f->parent) {
        destinationToCommon = FrameTransform(date, destinationToCommon, f->getTransform(date));
    }
    // toCommon followed by the inverse of the destination's chain takes this frame to destination.
    return FrameTransform(date, toCommon, destinationToCommon.getInverse());
}

// The three frames of the system coincide: each is related to its parent by the identity.
FrameTransform GcrfFrame::getTransform(const GenericDate&) const { return FrameTransform::IDENTITY; }
FrameTransform IcrfFrame::getTransform(const GenericDate&) const { return FrameTransform::IDENTITY; }
FrameTransform Eme2000Frame::getTransform(const GenericDate&) const { return FrameTransform::IDENTITY; }

}  // namespace lowthrust

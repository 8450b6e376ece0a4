/*
 * Checks the frame tree that FramesFactory builds, with GCRF as root and ICRF and EME2000 as its
 * children. It also checks the common-ancestor search, ancestor lookup by level, and that frames
 * compare equal by name alone, whatever their parents.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/CorvaneException.h"
#include "frames/FrameTransform.h"
#include "frames/FramesFactory.h"

using namespace lowthrust;

namespace {
// Concrete Frame with an identity transform, so tests can add nodes of any name and parent to the
// tree.
class TestFrame : public Frame {
public:
    using Frame::Frame;
    FrameTransform getTransform(const GenericDate&) const override { return FrameTransform::IDENTITY; }
};
}  // namespace

TEST(Frame, TreeOfTheThreeFrames) {
    const Frame* gcrf = FramesFactory::GCRF;
    const Frame* icrf = FramesFactory::ICRF;
    const Frame* eme = FramesFactory::EME2000;
    EXPECT_EQ(gcrf->name, "GCRF");
    EXPECT_EQ(icrf->name, "ICRF");
    EXPECT_EQ(eme->name, "EME2000");
    EXPECT_EQ(gcrf->parent, nullptr);
    EXPECT_EQ(gcrf->depth, 0);
    EXPECT_EQ(icrf->parent, gcrf);
    EXPECT_EQ(eme->parent, gcrf);
    EXPECT_EQ(eme->depth, 1);

    // When one frame is an ancestor of the other, that ancestor is the answer, whichever argument
    // it is passed as.
    EXPECT_EQ(Frame::findCommon(icrf, eme), gcrf);
    EXPECT_EQ(Frame::findCommon(eme, eme), eme);
    EXPECT_EQ(Frame::findCommon(gcrf, eme), gcrf);
    EXPECT_EQ(Frame::findCommon(eme, gcrf), gcrf);
    EXPECT_EQ(eme->getAncestor(0), eme);
    EXPECT_EQ(eme->getAncestor(1), gcrf);
    try {
        // EME2000 has depth 1, so two levels up lies past the root and must throw.
        eme->getAncestor(2);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_STREQ(e.message(), "Frame with no ancestor");
    }
}

TEST(Frame, EqualityIsByName) {
    // A root frame named EME2000 equals the factory's EME2000 although their parents differ.
    const TestFrame other("EME2000", nullptr);
    EXPECT_TRUE(other == *FramesFactory::EME2000);
    EXPECT_TRUE(other.isEqual(*FramesFactory::EME2000));
    EXPECT_TRUE(other != *FramesFactory::ICRF);
    // A deeper tree: leaf -> mid -> GCRF, against ICRF.
    const TestFrame mid("MID", *FramesFactory::GCRF);
    // Depth counts edges to the root: GCRF is 0, mid is 1, leaf is 2.
    const TestFrame leaf("LEAF", &mid);
    EXPECT_EQ(leaf.depth, 2);
    EXPECT_EQ(Frame::findCommon(&leaf, FramesFactory::ICRF), FramesFactory::GCRF);
    // A frame's own ancestor is found without climbing higher.
    EXPECT_EQ(Frame::findCommon(&leaf, &mid), &mid);
    // Two unrelated roots have no common ancestor.
    const TestFrame lone("LONE", nullptr);
    EXPECT_THROW(Frame::findCommon(&lone, &leaf), CorvaneException);
}

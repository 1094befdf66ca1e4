#include "hrtf/SofaCoordinates.h"
#include "quality/MeasurementReplay.h"
#include "tracker-simulator/SimulatedTracker.h"

#include <gtest/gtest.h>

#include <cmath>

// Left and right, or front and back, mixed up here would spoil every
// response in the file with nothing else showing it. So the whole way from
// a head pose to SOFA's angles: the head's orientation as the tracker chain
// gives it (the heading at 180 faces the loudspeaker), the loudspeaker seen
// from the head, and SOFA's azimuth (counter-clockwise, left at 90) and
// elevation (up).
TEST (SofaCoordinates, ATurnToTheLeftPutsTheLoudspeakerOnTheRightAndALookUpPutsItBelow)
{
    const struct
    {
        const char* name;
        SimulatedTracker::HeadAngles pose;
        double azimuth, elevation;
    } cases[] = {
        { "facing it", { 0.0, 0.0, 180.0 }, 0.0, 0.0 },
        { "turned 90 degrees to the left", { 0.0, 0.0, 90.0 }, 270.0, 0.0 },
        { "turned 30 degrees to the right", { 0.0, 0.0, -150.0 }, 30.0, 0.0 },
        { "looking up 30 degrees", { 0.0, 30.0, 180.0 }, 0.0, -30.0 },
        // Turned first, then nodding about the ears' axis: the loudspeaker, 45
        // degrees off the nose, rises by asin (sin 45 sin 20) and moves round.
        { "looking down 20 degrees, turned 45 to the left", { 0.0, -20.0, 135.0 }, 313.22, 13.99 },
        { "back turned", { 0.0, 0.0, 0.0 }, 180.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto q = SimulatedTracker::headRotation (c.pose).cast<float>();
        const auto position = toSofaSourcePosition (loudspeakerDirection ({ q.w(), q.x(), q.y(), q.z() }), 1.5);
        EXPECT_NEAR (std::remainder (position.azimuthDeg - c.azimuth, 360.0), 0.0, 0.1);
        EXPECT_NEAR (position.elevationDeg, c.elevation, 0.1);
        EXPECT_GE (position.azimuthDeg, 0.0);
        EXPECT_LT (position.azimuthDeg, 360.0);
        EXPECT_EQ (position.distanceM, 1.5);
    }
}

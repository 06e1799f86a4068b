#pragma once

// Joint counts of the robot types, as the top-level controller reports them
// (RobotController::GetRobotInnerAxis and GetRobotTotalAxis read the same rules with the
// controller's type code and track setting).

// Joints of the arm itself: 4 for types 9 and 10, 3 for types 11 and 12, 6 otherwise.
unsigned RobotInnerAxisOfType(int mech_type);

// Joints commanded every cycle. Without a track: 4 for types 9, 10 and 12 (the fourth joint
// of type 12 is the arm's external joint), 3 for type 11, 6 otherwise. With a track: 7 for
// type 1 (the track is the seventh), 6 for every other type.
unsigned RobotTotalAxisOfType(int mech_type, bool track);

#pragma once

// Values of the record data types of the robot language, stored element by element in
// a variable's value storage.
#pragma pack(push, 4)

// speed (data type 9): [%], [mm/s], [deg/s], external axes linear / rotating.
struct Velocity_Struct {
  double per = 0.0;
  double tcp = 0.0;
  double ori = 0.0;
  double exj_l = 0.0;
  double exj_r = 0.0;
};

// jointtarget (data type 10): robot joints and external axes.
struct Joint_Pos_Struct {
  double j_data[6] = {0, 0, 0, 0, 0, 0};
  double ej_data[6] = {0, 0, 0, 0, 0, 0};
};

// zone (data type 11): blend distances, path [mm] and joint.
struct Slip_Struct {
  double pdis = 0.0;
  double jdis = 0.0;
};

// pose (data type 28): position [mm] and quaternion (scalar first).
struct Pose {
  double p[3] = {0, 0, 0};
  double q[4] = {1, 0, 0, 0};
};

#pragma pack(pop)

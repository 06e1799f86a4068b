/*
 * Holds two built-in robot parameter sets as one table and writes either of them into a JSON tree.
 * BuildEntries makes the table, one Entry for each dotted path, with the four-axis and six-axis
 * values side by side. Entries builds it on first use and keeps it. The two Load functions walk it
 * in order and hand each path, with the value of their column, to Put, which makes the sections
 * and assigns the leaf. Values are copied, so later edits of the tree do not reach the table.
 */
#include "robot_param_mgr/robot_default_params.h"

#include <string>
#include <vector>

#include "util/json/json_util.h"

namespace configuration {
namespace param_mgr {

namespace {

using util::json::MakeArray;

// Whole numbers are stored as JSON integers, numbers with a decimal point as reals.
Json::Value Ints(const std::vector<int>& values) { return MakeArray(values); }
Json::Value Reals(const std::vector<double>& values) { return MakeArray(values); }
// An empty list: the array of two nulls.
Json::Value Nulls() { return MakeArray(std::vector<double>()); }

// `first` followed by zeros, `count` reals in all.
Json::Value Padded(std::vector<double> first, size_t count) {
  // resize also cuts, so `count` must not be smaller than the list given. Six values with a count
  // of 54 give those six and 48 zeros; with a count of 68, 62 zeros follow.
  first.resize(count, 0.0);
  return Reals(first);
}

// One key of the two sets: its dotted path and its value in each.
struct Entry {
  // Dots separate the levels, so a key cannot contain one itself. No path may also be a section of
  // another: with both "A" and "A.B" in the table, Put would either turn the value at "A" into an
  // object or overwrite the whole section, depending on which came later. Of two entries with the
  // same path the later one wins.
  std::string path;
  // The rows below are filled by position, four-axis value first. Both columns have the same C++
  // type, so a swapped pair compiles without complaint and shows only in the loaded parameters.
  Json::Value four;
  Json::Value six;
};

// A key whose value is the same in both sets.
Entry Same(const std::string& path, const Json::Value& value) { return Entry{path, value, value}; }

// Puts the table together in two steps: the brace list, then the force control keys, whose names
// are looped over because nearly all of them share one of two values. That gives 73 + 22 + 33 + 2
// = 130 keys. A key added for one set needs a value for the other as well, since an Entry always
// fills both columns.
std::vector<Entry> BuildEntries() {
  // The arrays named in kCheckedArrays of robot_param_manager.cpp need exactly 4 values in the
  // first column and 6 in the second. That check runs on a loaded file and not on these defaults,
  // so a wrong length here would go unreported. Other arrays have sizes of their own:
  // LINK_CENTROID holds 12 and 18 values (3 for each joint), LINK_MOMENT_OF_INERTIA 24 and 36 (6
  // for each joint), and DH_PARAMS 12 in both sets.
  std::vector<Entry> e = {
      {"ROBOT_NAME", "ZK25t_4_T303_07xx", "ZK3p_T414_02xx"},
      {"CONFIGURATION.TYPE", "QLB_4_axes", "Standard_6_axes"},
      {"CONFIGURATION.PAYLOAD", 12, 7},

      {"COLLISION.JOG_SPEED_MAX", Ints({40, 100, 30, 30}), Ints({60, 60, 30, 15, 10, 5})},
      {"COLLISION.JOG_SPEED_MIN", Ints({20, 40, 10, 10}), Ints({7, 7, 7, 3, 3, 3})},
      {"COLLISION.PATH_SPEED_MAX", Ints({60, 120, 50, 50}), Ints({60, 60, 30, 15, 10, 5})},
      {"COLLISION.PATH_SPEED_MIN", Ints({20, 40, 10, 10}), Ints({7, 7, 7, 3, 3, 3})},
      Same("COLLISION.SENSITIVITY.HIGH", Nulls()),
      Same("COLLISION.SENSITIVITY.LOW", Nulls()),
      Same("COLLISION.SENSITIVITY.MEDIUM", Nulls()),

      Same("DYNAMICS.IDENT_PARAMS_NF", Nulls()),
      {"DYNAMICS.IDENT_PARAMS_WF",
       Padded({1.1994346362950037, 4.08586081882823, 18.966513680410916, 0.13141633011742962, 8.960939755487756,
               -0.49208636260118055},
              54),
       Padded({-0.1274909948, 12.58272948064, 20.18983523152, -0.31163786384, 2.3388700343, -0.1167987432}, 54)},
      {"DYNAMICS.LINK_CENTROID",
       Reals({-0.0077369, 0.02453225, 0.15784982, 0.181269, -0.0002516, 0.0282666, 0.0205338, 0.00507538, 0.00015828,
              -0.0090142, 0.0, 0.0}),
       Reals({0.009158, 0.012791, 0.08813, -0.00566, 0.02251, 0.097954, 0.019155, -0.002273, 0.008764, 0.108813353,
              0.000401718, -0.000151366, 0.027251293, 0.003404218, -0.000089967, -0.012738562, 0.0, 0.000186947})},
      {"DYNAMICS.LINK_MASS", Reals({18.63, 8.45297, 1.886499, 0.19453}),
       Reals({5.768729, 21.472367, 7.741019, 4.700559, 2.385998, 0.373429})},
      {"DYNAMICS.LINK_MOMENT_OF_INERTIA",
       Reals({0.64557288,  7.21070882, 0.090962693,       0.00158426, -0.0115237, 0.01982582, 0.02605328,  2.84615888,
              0.190432355, 0.00235126, 0.01063796,        0.000669,   0.0018528,  0.23559335, 0.002937425, -0.0002163,
              0.0,         0.0,        0.248966117081176, 0.0000518,  0.0000521,  0.0,        0.0,         0.0}),
       Reals({0.070152,    0.049566,   2.25675,     0.004386,    0.005492,     0.000749,     0.434077,    3.803609,
              0.095959,    0.022923,   -0.010269,   0.000122,    0.018776,     0.735766,     0.030418,    0.000254,
              0.006815,    0.000168,   0.00951872,  0.021545133, 0.023083773,  0.000092119,  0.000008855, -0.000189239,
              0.003008741, 0.00383697, 0.004608907, 0.000001102, -0.000001411, -0.000221492, 0.000280715, 0.000150446,
              0.000153131, 0.0,        0.0,         0.0})},
      {"DYNAMICS.PAYLOAD_PARAMS",
       Reals({-0.348425, 0.3481, -0.3481, 0.59, 0.34345, 0.341, 0.035, 0.585, 0.006889, 0.006889,
              0.083,     0.166,  0.166,   1.0,  1.0,     1.0,   1.0,   1.0,   1.0,      1.0}),
       Reals({-0.115925, 0.1156, -0.1156, 0.34, 0.11345, 0.111, 0.035, 0.335, 0.006889, 0.006889,
              0.083,     0.166,  0.166,   1.0,  1.0,     1.0,   1.0,   1.0,   1.0,      1.0})},
      {"DYNAMICS.TRAJECTORY_PARAMS", Padded({5.0, 0.07, -0.05403907, -0.59432974, 0.35459957, 0.93110579}, 68),
       Padded({5.0, 0.1, 1.18009784, 0.354100764, -0.20907706, -0.443611024}, 68)},

      {"KINEMATICS.AXIAL_DIRECTION", Ints({2, 2, 2, 3}), Ints({3, 2, 2, 1, 2, 1})},
      {"KINEMATICS.DH_PARAMS", Reals({0.03, 0.59, 0.035, 0.0, 0.0, 0.0, 0.197, 0.0, 0.0, 0.585, 0.0, 0.083}),
       Reals({0.03, 0.34, 0.035, 0.0, 0.0, 0.0, 0.18, 0.0, 0.0, 0.335, 0.0, 0.078})},
      {"KINEMATICS.DRAG_POSTURE", Ints({0, 0, 0, 0}), Ints({0, 0, 0, 0, 0, 0})},
      {"KINEMATICS.JOINT_CALIBRATE_ANGLE", Ints({0, 0, 0, 0}), Reals({0.0, 0.0, 0.0, 0.0, 0.0, 0.0})},
      {"KINEMATICS.JOINT_RANGE_MAX", Reals({130.76, 66.1, 121.3, 360.0}), Ints({170, 135, 65, 170, 120, 360})},
      {"KINEMATICS.JOINT_RANGE_MAX_CUSTOMIZE", Ints({130, 65, 120, 360}), Ints({170, 135, 65, 170, 120, 360})},
      {"KINEMATICS.JOINT_RANGE_MIN", Reals({-96.55, -195.66, -121.85, -360.0}),
       Ints({-170, -96, -195, -170, -120, -360})},
      {"KINEMATICS.JOINT_RANGE_MIN_CUSTOMIZE", Ints({-96, -195, -120, -360}),
       Ints({-170, -96, -195, -170, -120, -360})},
      {"KINEMATICS.ROBOT_DIMENSIONS", Ints({30, 0, 380, 0, 0, 440, 435, 0, 35, 83, 0, 0}),
       Reals({30.0, 0.0, 380.0, 0.0, 0.0, 340.0, 109.5, 0.0, 35.0, 225.5, 0.0, 0.0, 78.0, 0.0, 0.0, 0.0, 0.0, 0.0})},
      {"KINEMATICS.TRANSPORT_POSTURE", Ints({-15, 60, 45, 0}), Ints({0, -15, 60, 0, 45, 0})},

      {"MOTION.DEFAULT_ACC_PARAMS", Reals({1.0, 0.16}), Nulls()},
      {"MOTION.JERK_LIMIT_CART", 2, 1000},
      {"MOTION.JERK_LIMIT_JOINT", 2, 7000},
      {"MOTION.JERK_LIMIT_ROT", 2, 1000},
      {"MOTION.JOINT_MAX_ACC", Reals({1500.0, 1500.0, 1500.0, 3000.0}),
       Reals({1800.0, 1500.0, 2000.0, 2500.0, 2000.0, 3000.0})},
      {"MOTION.JOINT_MAX_JERK", Reals({30000.0, 30000.0, 30000.0, 10000.0}),
       Reals({120000.0, 90000.0, 90000.0, 120000.0, 120000.0, 120000.0})},
      {"MOTION.JOINT_MAX_SPEED", Ints({220, 270, 360, 250}), Ints({330, 260, 400, 450, 400, 420})},
      {"MOTION.MAX_ACC_PARAMS", Reals({1.0, 0.16}), Reals({1.0, 0.055})},
      {"MOTION.MIN_ACC_PARAMS", Reals({1.0, 0.16}), Reals({1.0, 0.055})},
      Same("MOTION.TCP_MAX_ACC", 5000),
      Same("MOTION.TCP_MAX_JERK", 100000),
      Same("MOTION.TCP_MAX_SPEED", 7000),
      Same("MOTION.TCP_ROTATE_MAX_ACC", 600),
      Same("MOTION.TCP_ROTATE_MAX_JERK", 2000),
      Same("MOTION.TCP_ROTATE_MAX_SPEED", 500),

      {"MOTOR.ENCODER_RESOLUTION", Ints(std::vector<int>(4, 131072)), Ints(std::vector<int>(6, 131072))},
      {"MOTOR.MAX_SPEED", Reals(std::vector<double>(4, 6000.0)), Reals(std::vector<double>(6, 6000.0))},
      {"MOTOR.MAX_SPEED_CUSTOMIZE", Ints({4500, 5500, 6000, 6000}), Ints({5750, 5750, 4500, 6000, 6000, 6000})},
      {"MOTOR.PEAK_TORQUE", Reals({8.36, 4.46, 1.11, 1.11}), Reals({8.36, 8.36, 4.46, 2.24, 1.11, 1.11})},
      {"MOTOR.PEAK_TORQUE_AT_MAX_SPEED", Reals({0.8, 1.05, 0.55, 0.55}), Reals({1.85, 1.85, 0.66, 0.66, 0.42, 0.42})},
      {"MOTOR.RATED_SPEED", Reals(std::vector<double>(4, 3000.0)), Reals(std::vector<double>(6, 3000.0))},
      {"MOTOR.RATED_TORQUE", Reals({2.39, 1.27, 0.318, 0.318}), Reals({2.39, 2.39, 1.27, 0.64, 0.318, 0.318})},
      {"MOTOR.RATED_TORQUE_AT_MAX_SPEED", Reals({1.195, 0.635, 0.159, 0.159}),
       Reals({1.2, 1.2, 0.66, 0.33, 0.18, 0.18})},
      {"MOTOR.SPEED_AT_PEAK_TORQUE_TURN_POINT", Ints({4200, 3300, 3500, 3500}),
       Ints({3500, 3500, 2500, 2900, 2700, 2700})},
      {"MOTOR.STALL_TORQUE", Reals({2.39, 1.27, 0.318, 0.318}), Reals({2.39, 2.39, 1.27, 0.64, 0.318, 0.318})},
      {"MOTOR.TORQUE_GRADIENT", Reals({0.000398333, 0.000211667, 0.000053, 0.000053}),
       Reals({0.0003966667, 0.0003966667, 0.0002033333, 0.0001033333, 0.000046, 0.000046})},
      {"MOTOR.TORQUE_OVERLOAD_FACTOR", Reals(std::vector<double>(4, 0.95)), Reals(std::vector<double>(6, 0.95))},

      {"TEACHING.FRICTION_FACTOR", Ints(std::vector<int>(4, 1)), Ints(std::vector<int>(6, 1))},
      Same("TEACHING.INERTIAL_FACTOR", 0.3),
      Same("TEACHING.MAX_CARTESIAN_SPEED", 0.25),
      Same("TEACHING.MAX_JOINT_SPEED", 0.5),
      Same("TEACHING.TORQUE_FACTOR", 1),

      {"TRANSMISSION.COUPLING_FACTOR", Reals({0.0, 0.0, 0.00990099}), Reals({0.0, 0.0, -0.024955455})},
      {"TRANSMISSION.MAX_AVERAGE_TORQUE", Ints({267, 133, 26, 26}), Ints({159, 267, 107, 32, 21, 23})},
      {"TRANSMISSION.MAX_INPUT_SPEED", Ints({4500, 5500, 7000, 7000}), Ints({4500, 4500, 5500, 6000, 7000, 6000})},
      {"TRANSMISSION.MAX_PEAK_TORQUE", Ints({848, 376, 67, 67}), Ints({540, 800, 315, 93, 54, 66})},
      {"TRANSMISSION.MAX_TORQUE_FOR_START_AND_STOP", Reals({436.0, 207.0, 35.0, 35.0}),
       Reals({289.0, 411.0, 169.0, 53.0, 29.0, 37.0})},
      {"TRANSMISSION.OVERLOAD_FACTOR", Reals(std::vector<double>(4, 0.95)), Reals({0.95, 0.7, 0.7, 0.99, 0.96, 0.8})},
      Same("TRANSMISSION.REDUCTION_RATIO_DENOMINATOR", Nulls()),
      {"TRANSMISSION.REDUCTION_RATIO_NUMERATOR", Ints({-121, 121, -100, -101}),
       Reals({81.0, -101.0, 81.0, 75.0, -80.0, -40.0714})},
      Same("TRANSMISSION.TQ.TRANS_BALLSCREW_HELICAL_PITCH", Nulls()),
      Same("TRANSMISSION.TQ.TRANS_BALLSCREW_MAX_SPEED", Nulls()),

      Same("JOINT_SENSOR.SENSOR_AMPLIFY", Nulls()),
      Same("JOINT_SENSOR.SENSOR_ANALOG_TO_TORQUE_HIGH", Nulls()),
      Same("JOINT_SENSOR.SENSOR_ANALOG_TO_TORQUE_LOW", Nulls()),
      Same("JOINT_SENSOR.SENSOR_BIAS", Nulls()),
  };

  // Force control: the same in both sets.
  const char* const zero_numbers[] = {
      "COMMON.FILTER_OF_CARTESIAN_FORCE",
      "COMMON.MAX_NULLSPACE_POSITION_ERROR_STARTING",
      "COMMON.MAX_TCP_LENGTH",
      "COMMON.SMOOTH_COEFF_OF_CARTESIAN_DAMPING",
      "COMMON.SMOOTH_COEFF_OF_CARTESIAN_DESIRE_FORCE",
      "COMMON.SMOOTH_COEFF_OF_CARTESIAN_STIFFNESS",
      "COMMON.SMOOTH_COEFF_OF_JOINT_DAMPING",
      "COMMON.SMOOTH_COEFF_OF_JOINT_DESIRE_TORQUE",
      "COMMON.SMOOTH_COEFF_OF_JOINT_STIFFNESS",
      "COMMON.SMOOTH_COEFF_OF_NULLSPACE_STIFFNESS",
      "IMPEDANCE.MAX_NULLSPACE_IMPEDANCE_TORQUE_OF_STIFFNESS_SETTING",
      "IMPEDANCE.OVERLAY.MAX_BIAS_OF_SINE",
      "IMPEDANCE.OVERLAY.MAX_FORCE_OF_LISSAJOUS",
      "IMPEDANCE.OVERLAY.MAX_FORCE_OF_SINE",
      "IMPEDANCE.OVERLAY.MAX_FORCE_OF_SPIRAL",
      "IMPEDANCE.OVERLAY.MAX_FREQUNCY_OF_LISSAJOUS",
      "IMPEDANCE.OVERLAY.MAX_FREQUNCY_OF_SINE",
      "IMPEDANCE.OVERLAY.MAX_PHASE_OF_LISSAJOUS",
      "IMPEDANCE.OVERLAY.MAX_VELOCITY_OF_SPIRAL",
      "IMPEDANCE.OVERLAY.MIN_CIRCLE_OF_SPIRAL",
      "IMPEDANCE.VIRTUAL_WALL.PROTECT_COEFF_OF_VIRTUAL_WALL",
      "IMPEDANCE.VIRTUAL_WALL.PROTECT_DISTANCE_OF_VIRTUAL_WALL",
  };
  // These keys hold an array where the ones above hold a number. Each gets the two nulls of
  // Nulls(), so the key exists in the tree with the right shape but carries no figure.
  const char* const null_pairs[] = {
      "COMMON.DAMPING_OF_JOINT_POSITION_LIMIT",
      "COMMON.DAMPING_OF_TORQUE_DIFFERENTIAL",
      "COMMON.FILTER_OF_SENSOR",
      "COMMON.FILTER_OF_SENSOR_DIFFERENTIAL",
      "COMMON.MAX_CARTESIAN_DESIRE_TORQUE",
      "COMMON.MAX_CARTESIAN_POSE",
      "COMMON.MAX_CARTESIAN_POSE_ERROR_RUNNING",
      "COMMON.MAX_CARTESIAN_POSE_ERROR_STARTING",
      "COMMON.MAX_CARTESIAN_WRENCH",
      "COMMON.MAX_JOINT_DESIRE_TORQUE",
      "COMMON.MAX_JOINT_POSITION_ERROR_RUNNING",
      "COMMON.MAX_JOINT_POSITION_ERROR_STARTING",
      "COMMON.MAX_TORQUE_DIFFERENTIAL",
      "COMMON.SAFETY_THRESHOLD_OF_JOINT_POSITION_LIMIT",
      "COMMON.STIFFNESS_OF_JOINT_POSITION_LIMIT",
      "COMMON.SWITCH_THRESHOLD_OF_TORQUE_CONTROL",
      "DRAGGING.DRAGGING_SCALE_COEFF_OF_INERTAIL",
      "DRAGGING.NULLSPACE_STIFFNESS_OF_DRAGGING",
      "DRAGGING.ROTATION_DAMPING_OF_TRANSLATION_DRAGGING",
      "DRAGGING.ROTATION_STIFFNESS_OF_TRANSLATION_DRAGGING",
      "DRAGGING.TRANSLATION_DAMPING_OF_ROTATION_DRAGGING",
      "DRAGGING.TRANSLATION_STIFFNESS_OF_ROTATION_DRAGGING",
      "IMPEDANCE.DAMPING_OF_CARTESIAN_IMPEDANCE",
      "IMPEDANCE.DAMPING_OF_JOINT_IMPEDANCE",
      "IMPEDANCE.IMPEDANCE_SCALE_COEFF_OF_INERTAIL",
      "IMPEDANCE.MAX_CARTESIAN_IMPEDANCE_DAMPING",
      "IMPEDANCE.MAX_CARTESIAN_IMPEDANCE_FORCE_OF_DAMPING_SETTING",
      "IMPEDANCE.MAX_CARTESIAN_IMPEDANCE_FORCE_OF_STIFFNESS_SETTING",
      "IMPEDANCE.MAX_CARTESIAN_IMPEDANCE_STIFFNESS",
      "IMPEDANCE.MAX_JOINT_IMPEDANCE_DAMPING",
      "IMPEDANCE.MAX_JOINT_IMPEDANCE_STIFFNESS",
      "IMPEDANCE.MAX_JOINT_IMPEDANCE_TORQUE_OF_DAMPING_SETTING",
      "IMPEDANCE.MAX_JOINT_IMPEDANCE_TORQUE_OF_STIFFNESS_SETTING",
  };
  // This has to be a std::string: `force + key` joins text only because one side is a string
  // object, and two char pointers cannot be added.
  const std::string force = "FORCE_CONTROL.";
  // The joined name is split again at every dot by Put. "IMPEDANCE.OVERLAY.MAX_FORCE_OF_SINE"
  // therefore lands four levels deep, under FORCE_CONTROL, IMPEDANCE and OVERLAY.
  for (const char* key : zero_numbers) e.push_back(Same(force + key, 0));
  for (const char* key : null_pairs) e.push_back(Same(force + key, Nulls()));
  // This key and the next have values of their own and are appended singly. The similar key ending
  // in _STARTING is 0 and stays in the list above. Should a name stand in a list as well, the
  // entry here would win, because it is written later.
  e.push_back(Same(force + "COMMON.MAX_NULLSPACE_POSITION_ERROR_RUNNING", 1));
  e.push_back(Same(force + "IMPEDANCE.MAX_NULLSPACE_IMPEDANCE_STIFFNESS", 4));
  return e;
}

// Gives both Load functions the same table, by const reference, so that loading a set neither
// rebuilds nor alters it.
const std::vector<Entry>& Entries() {
  // A local static is initialised once, on the first call, even when several threads arrive
  // together. Building it on first use also makes it independent of the order in which globals of
  // other source files are initialised, so a set can be loaded from a global's constructor.
  static const std::vector<Entry> entries = BuildEntries();
  return entries;
}

// Assigns `value` at a dotted path, making every section on the way an object.
void Put(Json::Value& tree, const std::string& path, const Json::Value& value) {
  // A pointer, because it moves down one level in each round; assigning to a reference would
  // overwrite the node instead of moving on.
  Json::Value* node = &tree;
  size_t begin = 0;
  for (;;) {
    // JsonCpp refuses a lookup by name on a number, string or array, so such a node is replaced
    // first and its old content is lost. The root gets the same treatment: a tree that is still
    // null, as after a file that could not be read, becomes an object with the first entry.
    if (!node->isObject()) *node = Json::Value(Json::objectValue);
    // For "TRANSMISSION.TQ.TRANS_BALLSCREW_MAX_SPEED" the first round finds the dot at 12 and
    // takes "TRANSMISSION", the second starts at 13, finds the dot at 15 and takes "TQ", and the
    // third starts at 16, finds none and takes the rest.
    const size_t dot = path.find('.', begin);
    const std::string key = path.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
    // operator[] adds a missing member as null. The next round turns that null into an object, or
    // the assignment after the loop gives it the value.
    node = &(*node)[key];
    // Leaving here, after the step down but before the object check at the top, keeps the last
    // node as it is until it is assigned. A path without a dot, such as "ROBOT_NAME", is done in
    // one round.
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  *node = value;
}

}  // namespace

// Can be called on an empty tree or on one that already holds a file's values. In the second case
// the result is a mixture: the table's paths carry the built-in values and the file's additional
// keys remain.
void LoadFourAxesParams(Json::Value& tree) {
  for (const Entry& entry : Entries()) Put(tree, entry.path, entry.four);
}

// Arrays are assigned whole and not merged by element. Loaded over the four-axis set, this one
// leaves none of its values behind: JOINT_MAX_SPEED goes from four values to six, and the two
// nulls of DEFAULT_ACC_PARAMS replace the pair 1.0 and 0.16.
void LoadStandard6AxesParams(Json::Value& tree) {
  for (const Entry& entry : Entries()) Put(tree, entry.path, entry.six);
}

}  // namespace param_mgr
}  // namespace configuration

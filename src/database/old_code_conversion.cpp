/*
 * Turns stored tools and robot program text from the old flange / tool frame to the new one.
 * ConvertOldCodeAndDB drives a whole run: it refuses a repeat, backs up the database, converts the
 * tools, writes a marker and then walks the workspace tree. The walk hands each regular file to
 * HandleModFiles, which passes it line by line to HandleModLine; a line that isn't rewritten there
 * is copied as it stands. The geometry sits in the Change... methods, which share the two fixed
 * turns C and D. Neither the database step nor the text step can tell converted data from old
 * data, so the order of marker, backup and conversion matters.
 */
#include "database/old_code_conversion.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <mutex>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <glog/logging.h>
#include <kdl/frames.hpp>

#include "database/logic/tool_manager.h"
#include "model/quaternion.h"

namespace {

constexpr double kHalfPi = 0.5 * M_PI;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr int kRewrittenDigits = 9;  // digits after the point of rewritten numbers

// Turn from the old to the new flange / tool frame and back (floating-point values).
KDL::Rotation NewFromOld() { return KDL::Rotation::RotY(kHalfPi); }    // D
KDL::Rotation OldFromNew() { return KDL::Rotation::RotY(-kHalfPi); }   // C

// Adds a slash only when the folder doesn't end in one; an empty folder gives "/name".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Copies at most size - 1 characters and fills the rest with zeros, so the target is terminated
// and holds no remains of a longer earlier name. `size` must be at least 1, since size - 1 would
// wrap at 0, and the two buffers must not overlap because of memcpy.
void CopyName(const char* from, char* to, size_t size) {
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, size - n);
}

// Ends with "),", so the caller appends the next argument directly. The number format comes from
// the stream: callers set fixed and the precision before calling.
void WriteRelTool(std::ostream& out, const char* function, const RelToolInfo& r) {
  out << function << "(" << r.point << "," << r.Dx << "," << r.Dy << "," << r.Dz << "," << r.Rx << "," << r.Ry
      << "," << r.Rz << "),";
}

}  // namespace

namespace {

class ToolManagerStore : public ConversionToolStore {
 public:
  // Takes a snapshot of the ids and releases the table mutex on return, so the mutex isn't held
  // here while the caller reads and updates the tools one after another.
  std::vector<int> ToolIds() override {
    std::vector<int> ids;
    std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
    for (const auto& entry : ToolManager::m_tool_table) ids.push_back(entry.first);
    return ids;
  }
  // The pointer refers to the single m_copy, so the next GetTool overwrites what an earlier
  // pointer shows; a caller that needs the tool longer must copy it.
  const Tool* GetTool(int id) override { return ToolManager::ReadTool(id, m_copy) ? &m_copy : nullptr; }
  int UpdateTool(const Tool& tool) override { return ToolManager::GetInstance()->UpdateTool(tool); }

 private:
  Tool m_copy;
};

}  // namespace

std::unique_ptr<ConversionToolStore> MakeToolManagerStore() {
  return std::unique_ptr<ConversionToolStore>(new ToolManagerStore());
}

// m_tools is set in the body because it is declared before m_own_tools: in the initialiser list it
// would be initialised first and read the owner before that is constructed.
OldCodeConversion::OldCodeConversion() : m_own_tools(MakeToolManagerStore()) { m_tools = m_own_tools.get(); }

// The caller keeps `tools` alive as long as this object uses it. With a null pointer
// ChangeToolInDB does nothing and returns 0.
OldCodeConversion::OldCodeConversion(ConversionToolStore* tools) : m_tools(tools) {}

OldCodeConversion::~OldCodeConversion() {
  if (m_in.is_open()) m_in.close();
  if (m_out.is_open()) m_out.close();
}

// The position only needs its coordinates turned by C, while the orientation needs C on the left
// and its inverse on the right, because both the reference frame and the tool frame turn. For
// example, position (10, 20, 30) becomes (-30, 20, 10). The id is kept, so the same stored frame
// is addressed.
void OldCodeConversion::ChangeDBToolFrame(CFrame& in, CFrame& out) {
  const KDL::Rotation C = OldFromNew();
  const KDL::Vector p = C * KDL::Vector(in.x, in.y, in.z);
  const KDL::Rotation R = Model::Quaternion(in.q1, in.q2, in.q3, in.q4).ToRotation();
  const Model::Quaternion q(C * R * C.Inverse());
  out.id = in.id;
  out.x = p.x();
  out.y = p.y();
  out.z = p.z();
  out.q1 = q.m_w;
  out.q2 = q.m_v.x();
  out.q3 = q.m_v.y();
  out.q4 = q.m_v.z();
  std::cout << "old:" << in.x << "\t" << in.y << "\t" << in.z << "\t" << in.q1 << "\t" << in.q2 << "\t" << in.q3
            << "\t" << in.q4 << "\n";
  std::cout << "new:" << out.x << "\t" << out.y << "\t" << out.z << "\t" << out.q1 << "\t" << out.q2 << "\t"
            << out.q3 << "\t" << out.q4 << "\n";
}

// Applies the same turn C to the load without matrices. `in` and `out` may be the same object: the
// values that change places are read into locals first, and the name copy is skipped because
// memcpy must not overlap.
void OldCodeConversion::ChangeDBToolLoad(Load& in, Load& out) {
  out.id = in.id;
  if (&out != &in) CopyName(in.name, out.name, sizeof(out.name));
  out.mass = in.mass;
  out.aom = in.aom;
  const Pos cog = in.cog;
  // C maps (x, y, z) to (-z, y, x): a centre of gravity at (0, 5, 80) moves to (-80, 5, 0).
  out.cog.x = -cog.z;
  out.cog.y = cog.y;
  out.cog.z = cog.x;
  const double ix = in.ix, iy = in.iy, iz = in.iz;
  // A quarter turn about Y exchanges the X and Z axes, so their moments swap. No sign changes, as
  // a moment of inertia is the same for either direction of its axis.
  out.ix = iz;
  out.iy = iy;
  out.iz = ix;
}

// D stands on the right, so the target turns about its own Y axis and its position needs no
// change. The unit quaternion (1, 0, 0, 0) becomes about (0.7071, 0, 0.7071, 0), up to a common
// sign. `q` must point to four values with the scalar first.
void OldCodeConversion::ChangeRobtargetRot(double* q) {
  const KDL::Rotation R = Model::Quaternion(q[0], q[1], q[2], q[3]).ToRotation();
  const Model::Quaternion turned(R * NewFromOld());
  q[0] = turned.m_w;
  q[1] = turned.m_v.x();
  q[2] = turned.m_v.y();
  q[3] = turned.m_v.z();
}

// Rewrites the offset in place so that it describes the same motion in the new tool frame. A shift
// of Dz = 100 becomes Dx = -100; a turn of Rx = 30 alone becomes Rz = 30, and Rz = 30 alone
// becomes Rx = -30.
void OldCodeConversion::ChangeRelTool(RelToolInfo& info) {
  const KDL::Rotation R = KDL::Rotation::RotX(info.Rx * kDegToRad) * KDL::Rotation::RotY(info.Ry * kDegToRad) *
                          KDL::Rotation::RotZ(info.Rz * kDegToRad);
  const KDL::Rotation turned = OldFromNew() * R * NewFromOld();
  // All three are saved first because Dx is overwritten before Dz needs its old value.
  const double dx = info.Dx, dy = info.Dy, dz = info.Dz;
  info.Dx = -dz;
  info.Dy = dy;
  info.Dz = dx;
  double roll = 0.0, pitch = 0.0, yaw = 0.0;
  // GetRPY splits a matrix as RotZ(yaw) * RotY(pitch) * RotX(roll), but RelTool angles are in the
  // order X, Y, Z. The inverse of RotX(a) * RotY(b) * RotZ(c) is RotZ(-c) * RotY(-b) * RotX(-a),
  // so splitting the inverse and negating each angle gives a, b and c.
  turned.Inverse().GetRPY(roll, pitch, yaw);
  info.Rx = -roll * kRadToDeg;
  info.Ry = -pitch * kRadToDeg;
  info.Rz = -yaw * kRadToDeg;
}

// Works on a list of ids taken beforehand, so the updates don't disturb the iteration. Each call
// turns the tools again, whatever their state; the guard against a second run is the marker in
// ConvertOldCodeAndDB.
int OldCodeConversion::ChangeToolInDB() {
  if (m_tools == nullptr) return 0;
  const std::vector<int> ids = m_tools->ToolIds();
  Tool record;
  record.id = 0;
  record.name[0] = '\0';
  record.rob_hold = true;
  record.frame = CFrame();
  record.load = Load();
  for (size_t i = 0; i < ids.size(); ++i) {
    std::cout << "i:" << i << "\n";
    const Tool* tool = m_tools->GetTool(ids[i]);
    if (tool == nullptr) continue;
    // A copy of its own, since the pointer belongs to the store and the Change... methods take
    // non-const references.
    Tool source = *tool;
    record.id = ids[i];
    CopyName(source.name, record.name, sizeof(record.name));
    record.rob_hold = source.rob_hold;
    ChangeDBToolFrame(source.frame, record.frame);
    ChangeDBToolLoad(source.load, record.load);
    m_tools->UpdateTool(record);
  }
  return 0;
}

int OldCodeConversion::HandleModLine(std::string line, std::ofstream& out) {
  // The patterns are compiled once, on the first call. They only choose the form of a line; the
  // sscanf calls below decide whether it really has that form.
  static const boost::regex kRobtarget("^.*(robtarget).*$");
  static const boost::regex kRelTool("^.*(RelTool).*$");
  static const boost::regex kMoveLJ("^\\s*(MoveL|MoveJ).*$");
  static const boost::regex kMoveCT("^\\s*(MoveC|MoveT).*$");
  static const boost::regex kTwoRelTools("^.*(RelTool).*(RelTool).*$");
  static const boost::regex kLeftRelTool("^\\s*(MoveC)\\s*(RelTool).*$");

  const char* text = line.c_str();
  // Tested before RelTool, so a line that holds the word robtarget is handled here or not at all.
  if (boost::regex_search(line, kRobtarget)) {
    char prefix[64] = {};
    double p[3], q[4], ej[6];
    int cfg[4];
    const int n = std::sscanf(text,
                              "%63[^=]= p:{{%lf,%lf,%lf},{%lf,%lf,%lf,%lf}}{cfg %d,%d,%d,%d}"
                              "{EJ %lf,%lf,%lf,%lf,%lf,%lf}",
                              prefix, &p[0], &p[1], &p[2], &q[0], &q[1], &q[2], &q[3], &cfg[0], &cfg[1], &cfg[2],
                              &cfg[3], &ej[0], &ej[1], &ej[2], &ej[3], &ej[4], &ej[5]);
    // 18 fields: the prefix, 3 position values, 4 quaternion values, 4 configuration numbers and 6
    // EJ values. With fewer, nothing has been written yet and the caller can still copy the line
    // unchanged.
    if (n != 18) return -1;
    ChangeRobtargetRot(q);
    out << std::fixed << std::setprecision(kRewrittenDigits);
    out << prefix << "= p:{{" << p[0] << "," << p[1] << "," << p[2] << "},{" << q[0] << "," << q[1] << "," << q[2]
        << "," << q[3] << "}}{cfg " << cfg[0] << "," << cfg[1] << "," << cfg[2] << "," << cfg[3] << "}{EJ " << ej[0]
        << "," << ej[1] << "," << ej[2] << "," << ej[3] << "," << ej[4] << "," << ej[5] << "}\n";
    return 0;
  }
  if (!boost::regex_search(line, kRelTool)) return -1;

  char instruction[16] = {}, function[16] = {}, function2[16] = {}, first[16] = {};
  char arg1[32] = {}, arg2[32] = {}, arg3[32] = {};
  RelToolInfo a, b;
  if (boost::regex_search(line, kMoveLJ)) {
    std::cout << "~~~found movel~~~\n";
    const int n = std::sscanf(text, "%15s %15[^(](%15[^,],%lf,%lf,%lf,%lf,%lf,%lf),%15[^,],%15[^,],%15s",
                              instruction, function, a.point, &a.Dx, &a.Dy, &a.Dz, &a.Rx, &a.Ry, &a.Rz, a.next, arg2,
                              arg3);
    // 12 fields: instruction, function, point, 6 offsets and 3 arguments. A point name of more
    // than 15 characters stops the scan at the missing comma after 3 fields, so the line stays as
    // it was. In "MoveL RelTool(p1,0,0,10,0,0,0),v,z,t" Dz = 10 is rewritten to Dx = -10.
    if (n != 12) return -1;
    ChangeRelTool(a);
    out << std::fixed << std::setprecision(kRewrittenDigits);
    out << instruction << " ";
    WriteRelTool(out, function, a);
    out << a.next << "," << arg2 << "," << arg3 << "\n";
    return 0;
  }
  if (!boost::regex_search(line, kMoveCT)) return -1;

  // Must come before the test for a left RelTool, because a MoveC line with two calls matches that
  // pattern too.
  if (boost::regex_search(line, kTwoRelTools)) {
    std::cout << "--find movec two reltool:" << line << "\n";
    const int n = std::sscanf(text,
                              "%15s %15[^(](%15[^,],%lf,%lf,%lf,%lf,%lf,%lf),%15[^(](%15[^,],%lf,%lf,%lf,%lf,%lf,%lf),"
                              "%15[^,],%15[^,],%31s",
                              instruction, function, a.point, &a.Dx, &a.Dy, &a.Dz, &a.Rx, &a.Ry, &a.Rz, function2,
                              b.point, &b.Dx, &b.Dy, &b.Dz, &b.Rx, &b.Ry, &b.Rz, arg1, arg2, arg3);
    // 20 fields: the instruction, two calls of 8 fields each (function, point, 6 offsets) and 3
    // arguments.
    if (n != 20) return -1;
    ChangeRelTool(a);
    ChangeRelTool(b);
    out << std::fixed << std::setprecision(kRewrittenDigits);
    out << instruction << " ";
    WriteRelTool(out, function, a);
    WriteRelTool(out, function2, b);
    out << arg1 << "," << arg2 << "," << arg3 << "\n";
    return 0;
  }
  if (boost::regex_search(line, kLeftRelTool)) {
    std::cout << "--find movec left reltool:" << line << "\n";
    char second[16] = {};
    const int n = std::sscanf(text, "%15s %15[^(](%15[^,],%lf,%lf,%lf,%lf,%lf,%lf),%15[^,],%15[^,],%15[^,],%31s",
                              instruction, function, a.point, &a.Dx, &a.Dy, &a.Dz, &a.Rx, &a.Ry, &a.Rz, second, arg1,
                              arg2, arg3);
    if (n != 13) return -1;
    ChangeRelTool(a);
    out << std::fixed << std::setprecision(kRewrittenDigits);
    out << instruction << " ";
    WriteRelTool(out, function, a);
    out << second << "," << arg1 << "," << arg2 << "," << arg3 << "\n";
    return 0;
  }
  std::cout << "--find movec right reltool:" << line << "\n";
  // The remaining form, with a plain first point and the call second: `first` takes the text up to
  // the first comma and is written back unchanged.
  const int n = std::sscanf(text, "%15s %15[^,],%15[^(](%15[^,],%lf,%lf,%lf,%lf,%lf,%lf),%15[^,],%15[^,],%31s",
                            instruction, first, function, a.point, &a.Dx, &a.Dy, &a.Dz, &a.Rx, &a.Ry, &a.Rz, arg1, arg2,
                            arg3);
  if (n != 13) return -1;
  ChangeRelTool(a);
  out << std::fixed << std::setprecision(kRewrittenDigits);
  out << instruction << " " << first << ",";
  WriteRelTool(out, function, a);
  out << arg1 << "," << arg2 << "," << arg3 << "\n";
  return 0;
}

// A file that can't be opened is reported on standard output and the tree walk goes on with the
// next one. The target is opened for appending, so existing content would stay in front;
// GoThroughDirFiles works in folders it has just made.
int OldCodeConversion::HandleModFiles(std::string source, std::string target) {
  m_in.open(source, std::ios::in);
  m_out.open(target, std::ios::out | std::ios::app);
  if (!m_in.is_open() || !m_out.is_open()) {
    std::cout << "can't convert file:" << source << "\n";
  } else {
    std::string line;
    while (std::getline(m_in, line)) {
      // HandleModLine writes the rewritten line itself, so exactly one version of each line
      // reaches the target.
      if (HandleModLine(line, m_out) != 0) m_out << line << "\n";
    }
  }
  if (m_in.is_open()) m_in.close();
  // Reading to the end leaves the end and fail bits set on this shared member stream; they are
  // reset before the next file uses it.
  m_in.clear();
  if (m_out.is_open()) m_out.close();
  m_out.clear();
  return 0;
}

// Walks depth first, with one directory handle open per level. A failing subfolder ends the whole
// walk with -1, and what was converted until then stays on disk.
int OldCodeConversion::GoThroughDirFiles(std::string source, std::string target) {
  DIR* dir = ::opendir(source.c_str());
  if (dir == nullptr) {
    std::cout << source << "is not a directory or not exist!\n";
    return -1;
  }
  // Made after opendir succeeded, so a missing source leaves no empty target. mkdir fails on an
  // existing folder, which keeps the appending in HandleModFiles from doubling old output.
  if (::mkdir(target.c_str(), 0777) != 0) {
    std::cout << "create converted dir failed\n";
    ::closedir(dir);
    return -1;
  }
  std::cout << "create converted dir success:" << target << "\n";
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string from = JoinPath(source, name);
    const std::string to = JoinPath(target, name);
    struct stat st;
    // Some file systems report DT_UNKNOWN, and then lstat decides. It doesn't follow links, so a
    // link to a folder isn't entered and can't lead the walk in a circle.
    const bool is_folder = entry->d_type == DT_DIR ||
                           (entry->d_type == DT_UNKNOWN && ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    if (is_folder) {
      if (GoThroughDirFiles(from, to) == -1) {
        ::closedir(dir);
        return -1;
      }
      continue;
    }
    std::cout << "[f]:" << from << "\t\n" << to << "\n";
    // Only regular files (or links to them) are converted: a link to a folder, a device
    // or a pipe is skipped rather than read.
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::cout << "skip, not a regular file:" << from << "\n";
      continue;
    }
    HandleModFiles(from, to);
  }
  ::closedir(dir);
  return 0;
}

// Prints a sample for checking by hand: the new scalar is (0.817651707 - 0.524542307) * 0.7071,
// about 0.2073, up to a common sign of the quaternion.
void OldCodeConversion::Testquat() {
  double q[4] = {0.817651707, 0.203895131, 0.524542307, 0.121358273};
  std::cout << "q_old:" << q[0] << "\t" << q[1] << "\t" << q[2] << "\t" << q[3] << "\n";
  ChangeRobtargetRot(q);
  std::cout << "q_new:" << q[0] << "\t" << q[1] << "\t" << q[2] << "\t" << q[3] << "\n";
}

// Prints the identity that ChangeRelTool relies on: the negated angles in reverse order give the
// inverse, so the product shows the unit matrix up to rounding.
void OldCodeConversion::TestEuler() {
  const KDL::Rotation forward = KDL::Rotation::RotX(60 * kDegToRad) * KDL::Rotation::RotY(45 * kDegToRad) *
                                KDL::Rotation::RotZ(36 * kDegToRad);
  const KDL::Rotation backward = KDL::Rotation::RotZ(-36 * kDegToRad) * KDL::Rotation::RotY(-45 * kDegToRad) *
                                 KDL::Rotation::RotX(-60 * kDegToRad);
  auto print = [](const char* title, const KDL::Rotation& r) {
    std::cout << title << "\n";
    for (int i = 0; i < 3; ++i) std::cout << r(i, 0) << "\t" << r(i, 1) << "\t" << r(i, 2) << "\n";
  };
  print("rot_forward:", forward);
  print("rot_backward:", backward);
  print("rot_mult:", forward * backward);
}

bool OldCodeConversion::ConvertOldCodeAndDB(const std::string& workspace, const std::string& db_path) {
  // Trailing slashes are cut so that the result lies beside the workspace: "/data/ws/" gives
  // "/data/ws_conv". With the slash kept it would be "/data/ws/_conv", inside the very tree being
  // walked.
  std::string source = workspace;
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  const std::string target = source + "_conv";
  const std::string marker = db_path + ".tcp_changed_done";
  boost::system::error_code ec;
  if (boost::filesystem::exists(marker, ec) || boost::filesystem::exists(target, ec)) {
    LOG(WARNING) << "Old code and data were converted already, conversion refused";
    return false;
  }
  // Copied before the first tool is changed; without this copy the conversion doesn't start.
  boost::filesystem::copy_file(db_path, db_path + ".tcp_changed_bak",
                               boost::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    LOG(ERROR) << "Back up database before conversion failed: " << ec.message();
    return false;
  }
  ChangeToolInDB();
  // Recorded before the tree is converted: the tools must never be turned twice, even
  // when the tree step fails.
  {
    std::ofstream out(marker, std::ios::trunc);
    out << "converted\n";
  }
  // A false result here still leaves the marker in place, so calling again is refused rather than
  // resumed.
  return GoThroughDirFiles(source, target) == 0;
}

#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compiler/symbol_record_struct.h"
#include "database/logic/frame_record.h"

// Brings teach data made under the older flange / tool-centre-point convention to the
// current one, in which each of these frames is the old one turned by +90 deg about its
// own Y axis (D = RotY(+90 deg), C = D^-1). Stored tools are rewritten (frame: C p,
// C R C^T; load: centre of gravity and moments re-expressed), and the workspace tree of
// robot programs is copied into "<workspace>_conv" with robot-target orientations
// (R D) and RelTool offsets (C R D) rewritten. Progress goes to standard output.

// One parsed RelTool call of a module line.
struct RelToolInfo {
  char point[16] = {};  // first argument (the robot target), at most 15 characters
  double Dx = 0.0;      // translation offset in the tool frame [mm]
  double Dy = 0.0;
  double Dz = 0.0;
  double Rx = 0.0;      // rotation offsets [deg] about X, then Y, then Z of the tool frame
  double Ry = 0.0;
  double Rz = 0.0;
  char next[16] = {};   // argument after the call (MoveL / MoveJ form)
};

// The stored tools that the conversion rewrites (the tool manager gives them).
class ConversionToolStore {
 public:
  virtual ~ConversionToolStore() {}
  // Ids of the stored tools, ascending.
  virtual std::vector<int> ToolIds() = 0;
  // The stored tool of the id; null when there is none.
  virtual const Tool* GetTool(int id) = 0;
  // Writes the tool (its row, frame and load in one transaction); the database result.
  virtual int UpdateTool(const Tool& tool) = 0;
};

class OldCodeConversion {
 public:
  // Converts the tools of the process-wide tool manager.
  OldCodeConversion();
  // Converts the tools of `tools` (not owned).
  explicit OldCodeConversion(ConversionToolStore* tools);
  virtual ~OldCodeConversion();

  // Rewrites every stored tool once; always 0 (a failed tool keeps its old rows).
  int ChangeToolInDB();
  void ChangeDBToolFrame(CFrame& in, CFrame& out);
  void ChangeDBToolLoad(Load& in, Load& out);
  // q1..q4 of a robot target (q1 scalar), replaced by the quaternion of R D.
  void ChangeRobtargetRot(double* q);
  void ChangeRelTool(RelToolInfo& info);
  // 0 when the line was rewritten into `out`; -1 when it is not one to rewrite (or does
  // not scan completely) and nothing was written.
  int HandleModLine(std::string line, std::ofstream& out);
  // Converts one module file, appending to `target`; always 0.
  int HandleModFiles(std::string source, std::string target);
  // Copies the tree `source` into the new folder `target`, converting every file; -1
  // when `source` is not a folder or `target` cannot be made (also when it exists).
  int GoThroughDirFiles(std::string source, std::string target);
  void Testquat();
  void TestEuler();

  // The whole conversion, at most once: refuses (false, nothing touched) when a
  // conversion has already run (its marker beside the database, or the converted tree,
  // exists). Otherwise copies the database to "<db>.tcp_changed_bak", converts the
  // tools, records the run and converts the workspace into "<workspace>_conv"; true when
  // the tree was converted.
  bool ConvertOldCodeAndDB(const std::string& workspace, const std::string& db_path);

 private:
  std::ifstream m_in;
  std::ofstream m_out;
  ConversionToolStore* m_tools = nullptr;
  std::unique_ptr<ConversionToolStore> m_own_tools;
};

// The stored tools as the tool manager keeps them (its cache and its UpdateTool).
std::unique_ptr<ConversionToolStore> MakeToolManagerStore();

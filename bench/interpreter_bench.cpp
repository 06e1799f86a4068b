// The interpreter running a loop of assignment and arithmetic lines, one line per call
// as program execution drives it. Reports lines per second and the slowest line.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "bench_root.h"
#include "compiler/compiler.h"
#include "support/fake_mechanical_unit.h"
#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace {

// A project under a root of its own, removed afterwards.
struct LoopProject {
  // Declared first, so the root is in place before the constructor body asks for WorkspaceDir(),
  // and it goes last on destruction.
  varnos::bench::BenchRoot root{false};
  std::string dir;
  LoopProject() {
    dir = VELKL::WorkspaceDir() + "loop";
    fs::create_directories(dir);
    std::ofstream(dir + "/.VK").flush();
    // Binary mode keeps the \r\n endings as written. The stream closes when the constructor ends,
    // so the text is on disk before LoadProject reads it.
    std::ofstream m(dir + "/main.mod", std::ios::binary);
    // The loop limit of 2000000000 still fits a 32-bit int and keeps the loop from ending during a
    // run. The values stay tame: acc is reduced modulo 1000 on each pass, and r goes 0, 1.25,
    // 1.875 and on towards 2.5.
    m << "MODULE main\r\n"
         "  int i = 0\r\n"
         "  int acc = 0\r\n"
         "  double r = 0\r\n"
         "  int k[4] = {1, 2, 3, 4}\r\n"
         "PROC main()\r\n"
         "  WHILE (i < 2000000000)\r\n"
         "    i = i + 1\r\n"
         "    acc = acc + i * 2 - k[2]\r\n"
         "    r = r * 0.5 + 1.25\r\n"
         "    acc %= 1000\r\n"
         "  ENDWHILE\r\n"
         "EndProc\r\n"
         "ENDMODULE\r\n";
  }
};

void BM_InterpreterLoopLines(benchmark::State& state) {
  LoopProject project;
  varnos::test::FakeMechanicalUnit unit;
  Compiler compiler(&unit, 0.002);
  // The steps depend on each other and run left to right: load, preprocess, then enter main. The
  // first failure skips the rest and ends the benchmark with an error.
  if (compiler.LoadProject(project.dir) != kLoadOk || !compiler.PreprocessingProject() ||
      !compiler.RoutineCaller(compiler.GlobalRoutineDefInfo("main"))) {
    state.SkipWithError("project did not load");
    return;
  }
  double worstNs = 0.0;
  int64_t lines = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = compiler.CompileLine(false);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (ns > worstNs) worstNs = ns;
    // Cleared after each line, since no motion side runs here to take up pending work. It lies
    // outside the worst-line timing but inside Google Benchmark's own time.
    compiler.m_motionInfo.m_pending = 0;
    if (r != kCompileDone) {
      // SkipWithError does not leave the loop by itself, hence the break. The failed line is not
      // counted in lines.
      state.SkipWithError("line failed");
      break;
    }
    ++lines;
  }
  state.SetItemsProcessed(lines);
  // kIsRate divides the count by the measured time: 3000000 lines in 1.5 s are reported as 2000000
  // per second.
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["worst_line_us"] = worstNs / 1000.0;
}
BENCHMARK(BM_InterpreterLoopLines)->MinTime(1.0);

}  // namespace

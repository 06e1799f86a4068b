// Random corners and zigzags of linear moves blended by zones, run through the look-ahead and
// the planner as program execution feeds them: every set-point keeps each joint's speed
// limit, its acceleration within the band of 1.5 times its limit and its jerk within the same
// band of its jerk limit, and the last one is the target. The corners turn by 20 to 180
// degrees (within 5 degrees of going straight back program execution refuses the blend, and
// the robot stops at the corner), the zones take 0.5 to 50 mm (and 10 to 50 % of the moves),
// the speeds are 100 to 7000 mm/s, in both control periods, on every default robot of the
// build. The six-axis wrist stays 7 degrees or more from its stretched (singular) position on
// the way (nearer, its joints 4 and 6 at their speed limits leave the tool less than the least
// speed drawn); a move whose arm configuration turns over on the way is not a case (the
// look-ahead refuses it).
// VARNOS_RANDOM_CASES sets the number of cases per robot (default 300), VARNOS_TEST_SEED the
// seed; a failing case names both and its case number.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

constexpr double kBand = 1.5;     // of the acceleration and the jerk limit
constexpr double kVelTol = 1e-6;  // relative
constexpr double kAccTol = 1e-3;  // relative to the band: the set-points measure the motion
constexpr double kEndEps = 1e-6;  // [rad] the last set-point on the target

// What a case is drawn from; printed with a failing case so that it can be run again alone.
struct Draw {
  KDL::Vector offset;  // of the start from the chain's start [m]
  bool zigzag = false;
  double turn = 0.0;  // [rad]
  double zone = 0.0, fraction = 0.0, speed = 0.0, period = 0.002;
  KDL::Vector a, n;  // the first move's direction and the normal the moves turn about
  int moves = 0;
  double length = 0.0;
};

std::string Describe(const Draw& d) {
  std::ostringstream os;
  os.precision(17);
  os << "{{" << d.offset.x() << ", " << d.offset.y() << ", " << d.offset.z() << "}, " << (d.zigzag ? "true" : "false")
     << ", " << d.turn << ", " << d.zone << ", " << d.fraction << ", " << d.speed << ", " << d.period << ", {" << d.a.x()
     << ", " << d.a.y() << ", " << d.a.z() << "}, {" << d.n.x() << ", " << d.n.y() << ", " << d.n.z() << "}, "
     << d.moves << ", " << d.length << "}";
  std::ostringstream text;
  text << (d.zigzag ? "zigzag" : "corner") << " of " << d.moves << " moves of " << d.length * 1000 << " mm turning "
       << d.turn * 180 / M_PI << " deg, zone " << d.zone * 1000 << " mm / " << d.fraction * 100 << " %, "
       << d.speed * 1000 << " mm/s, period " << d.period * 1000 << " ms; drawn " << os.str();
  return text.str();
}

// One program: the arm's start and its moves.
struct Case {
  std::string what;
  double period = 0.002;
  KDL::JntArray start;
  std::unique_ptr<MotionProgram> program;
};

// The joints with the tool at `offset` from the chain's start; false when out of reach.
bool Start(ChainRobot& r, const KDL::Vector& offset, KDL::JntArray* start = nullptr) {
  const KDL::JntArray home = ChainStart(r);
  const KDL::Frame f0 = r.Fk(home);
  bool reached = false;
  const KDL::JntArray q = IkAlong(r, home, KDL::Frame(f0.M, f0.p + offset), reached);
  if (start != nullptr) *start = q;
  return reached;
}

// The case drawn as `d` for the robot; false when the robot cannot run it. `every_zone`
// blends also the corners program execution does not blend.
bool Build(ChainRobot& r, const Draw& d, Case& c, bool every_zone = false) {
  if (!Start(r, d.offset, &c.start)) return false;
  c.period = d.period;
  // The moves run along a turned about n: by -turn/2 and +turn/2 in turn (a zigzag), or by
  // turn at each corner.
  const KDL::Vector b = d.n * d.a;
  c.program.reset(new MotionProgram(r, c.start));
  c.program->ZoneFraction(d.fraction);
  if (every_zone) c.program->BlendEveryZone();
  for (int i = 0; i < d.moves; ++i) {
    const double angle = d.zigzag ? (i % 2 ? 0.5 : -0.5) * d.turn : i * d.turn;
    const KDL::JntArray from = c.program->EndJoints();
    c.program->MoveL((d.a * std::cos(angle) + b * std::sin(angle)) * d.length, d.speed, i + 1 < d.moves ? d.zone : 0.0);
    if (!c.program->Ok() || !Followable(r, from, c.program->EndJoints())) return false;
  }
  c.what = Describe(d);
  return true;
}

class CaseMaker {
 public:
  explicit CaseMaker(unsigned seed) : m_rng(seed) {}

  // A case for the robot that it can run; false when none was found in many tries.
  bool Make(ChainRobot& r, Case& c) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      Draw d;
      if (Try(r, d) && Build(r, d, c)) return true;
    }
    return false;
  }

 private:
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(m_rng); }
  double LogUniform(double a, double b) { return a * std::pow(b / a, Uniform(0.0, 1.0)); }

  // A unit vector: in the arm's X-Z plane for the four-axis arm (it moves only there).
  KDL::Vector Direction(bool planar) {
    for (;;) {
      KDL::Vector d(Uniform(-1, 1), planar ? 0.0 : Uniform(-1, 1), Uniform(-1, 1));
      const double n = d.Norm();
      if (n > 0.2 && n <= 1.0) return d / n;
    }
  }

  // Draws in the order the cases have always been drawn, so a seed keeps its cases.
  bool Try(ChainRobot& r, Draw& d) {
    const bool planar = r.type == 12;
    d.offset = KDL::Vector(Uniform(-0.05, 0.15), planar ? 0.0 : Uniform(-0.15, 0.15), Uniform(-0.2, 0.0));
    if (!Start(r, d.offset)) return false;
    d.zigzag = Uniform(0, 1) < 0.5;
    d.turn = Uniform(20.0, 180.0) * M_PI / 180.0;
    d.zone = LogUniform(0.0005, 0.05);
    d.fraction = Uniform(0.1, 0.5);
    d.speed = LogUniform(0.1, 7.0);
    d.period = Uniform(0, 1) < 0.5 ? 0.002 : 0.004;
    d.a = Direction(planar);
    d.n = planar ? KDL::Vector(0, 1, 0) : d.a * Direction(false);
    if (d.n.Norm() < 0.1) return false;
    d.n.Normalize();
    d.moves = d.zigzag ? 4 + static_cast<int>(Uniform(0, 6)) : 2 + static_cast<int>(Uniform(0, 2));
    d.length = d.zigzag ? LogUniform(0.005, 0.04) : LogUniform(0.02, 0.1);
    return true;
  }

  std::mt19937 m_rng;
};

// Runs the case and checks every set-point; the peaks it reached.
SetPointPeaks Check(ChainRobot& robot, const Case& c) {
  const ChainRun run = RunZonedChain(robot, c.period, *c.program, c.start);
  EXPECT_TRUE(run.alarms.empty()) << run.alarms.front();
  if (run.q.size() <= 3u) {
    ADD_FAILURE() << "the robot did not move";
    return SetPointPeaks();
  }
  const std::vector<double> target = robot.Measured(c.program->EndJoints(), c.program->EndExt());
  for (std::size_t j = 0; j < target.size(); ++j) {
    EXPECT_NEAR(run.q.back()[j], target[j], kEndEps) << "joint " << j + 1;
  }
  const SetPointPeaks p = MeasureSetPoints(robot, run.q, c.period);
  EXPECT_LE(p.vel.share, 1.0 + kVelTol) << "speed over the limit at " << p.vel.At();
  EXPECT_LE(p.acc.share, kBand * (1.0 + kAccTol)) << "acceleration over the band at " << p.acc.At();
  EXPECT_LE(p.jerk.share, kBand) << "jerk over the band at " << p.jerk.At();
  return p;
}

TEST(CornerLimits, EveryJointKeepsItsLimitsThroughRandomCornersAndZigzags) {
  const unsigned seed = static_cast<unsigned>(EnvInt("VARNOS_TEST_SEED", 58));
  const int cases = std::max(1, EnvInt("VARNOS_RANDOM_CASES", 300));
  CaseMaker maker(seed);
  for (const auto& make : DefaultRobots()) {
    SetPointPeaks worst;
    int type = 0;
    for (int i = 0; i < cases; ++i) {
      std::unique_ptr<ChainRobot> robot = make();
      type = robot->type;
      Case c;
      ASSERT_TRUE(maker.Make(*robot, c)) << "no case found for type " << robot->type;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i << " type " << robot->type << ": "
                                        << c.what);
      const SetPointPeaks p = Check(*robot, c);
      worst.vel.share = std::max(worst.vel.share, p.vel.share);
      worst.acc.share = std::max(worst.acc.share, p.acc.share);
      worst.jerk.share = std::max(worst.jerk.share, p.jerk.share);
    }
    std::printf("type %d over %d cases: speed %.3f of the limit, acceleration %.3f of the band, jerk %.3f of the limit\n",
                type, cases, worst.vel.share, worst.acc.share / kBand, worst.jerk.share);
  }
}

// Cases that broke a limit at some seed, run alone: the robot's type, what was drawn, and
// whether every zone blends, as the random test did before it blended as program execution
// does (and as a case found on blends that program execution now runs as stop corners does,
// so that it still runs the blends it was found on).
struct FoundCase {
  int type;
  Draw draw;
  bool every_zone = true;
};

const FoundCase kFoundCases[] = {
    {1, {{-0.018533712724328896, 0.11746447594404916, -0.040608464735610583}, false, 1.2741828900670755, 0.0023786357197806635, 0.1868758224978691, 5.8167100743851563, 0.004, {-0.98494547186494752, -0.030961051876924512, 0.170070075908169}, {-0.16188347964518224, -0.17986979268106343, -0.97027861807773508}, 3, 0.089776408106071251}},
    {1, {{-0.021088645997539568, -0.061694405145437378, -0.034680811779386894}, true, 1.5970269466377078, 0.028964166370221964, 0.27611180812041886, 0.24523428787914542, 0.004, {-0.78164415880178684, 0.39371623392877458, 0.48375607092003464}, {0.18629431254126971, 0.88755810332995722, -0.42134907419870354}, 5, 0.02641120967133145}},
    {1, {{-0.045427751352887118, -0.10338959526330496, -0.041590421192428589}, false, 2.1089266072335682, 0.038936392919382182, 0.34942549935789968, 0.48424130487719019, 0.004, {0.30070013896449876, 0.90572471212286909, 0.29873428373167527}, {0.8105305152298895, -0.077619983321255068, -0.58053029384380783}, 3, 0.063477970175418078}},
    {1, {{0.014199191289105045, 0.11889984018838021, -0.014701136356485345}, false, 1.9251078901875818, 0.0026884938566996155, 0.37286504490258077, 4.5039566939027358, 0.004, {0.50651911710380459, -0.86189504777073378, -0.023985633964250807}, {-0.0021972764809083242, 0.026527791803507918, -0.99964566134110555}, 2, 0.062337023890032643}},
    {1, {{0.05047821078444352, 0.12470615193927428, -0.023020904330896874}, false, 1.8903988784209032, 0.027884014873484953, 0.13718077835290238, 6.3674967971093244, 0.004, {0.59644041201071119, -0.80221955526784416, 0.026506981464424255}, {0.5046853332161032, 0.40049739624729991, 0.76478398913398027}, 2, 0.096409777270844987}},
    {1, {{0.085388584819322669, 0.037728830286226395, -0.14612615325489328}, false, 1.8801744722535119, 0.020149311637372418, 0.28122185177826475, 0.96839023941577373, 0.002, {0.21298500003300852, 0.30054304199502124, -0.92968342443506979}, {-0.32150110287682482, -0.87697007613050815, -0.35715616531236899}, 2, 0.078115801882845504}},
    {1, {{0.088093696692811543, -0.08117979841236124, -0.028555710127744882}, true, 1.5480021420705659, 0.023290910831314789, 0.35417970577956304, 2.8172773996366489, 0.002, {-0.03781734465836762, 0.97306901763300124, -0.22739071081672657}, {0.53378334480025169, -0.17269839223319181, -0.82779865072004455}, 8, 0.026240934283074249}},
    {1, {{0.12038461445580877, -0.092898626505344611, -0.12060817156801512}, false, 2.1976383391713181, 0.010567593366963812, 0.44068404972373687, 0.92833560931340875, 0.004, {0.2345224309014963, -0.4941495927685261, -0.83714718501034979}, {-0.60196495417669249, 0.60236981116877863, -0.52420301843421524}, 3, 0.082984865571177305}},
    {1, {{-0.015452900218881453, -0.087744410081253776, -0.0011532361462316953}, false, 1.5870260955987729, 0.02034789947439062, 0.4862650246649437, 2.2670342090620927, 0.002, {0.22861908459127861, -0.96229184030768178, -0.14740328435249028}, {0.20467858818184401, 0.19554122874931387, -0.95909869325273078}, 3, 0.054912536627109092}},
    {1, {{0.11205484172603079, 0.10883566407905745, -0.039160573762306916}, true, 3.0783679826139525, 0.0010146694555354056, 0.46480664037345654, 5.420776616615651, 0.004, {-0.092961814237472504, -0.43393644503730194, 0.89613462312426384}, {-0.4544296748372787, 0.81931423912894441, 0.34959669361686485}, 8, 0.006872507051865805}},
    {12, {{0.043773644792594837, 0, -0.15671984216246357}, true, 3.0970545158226765, 0.001822993264740396, 0.19878453946975055, 0.10011569278216628, 0.004, {0.46950549038260858, 0, 0.88292955239961601}, {0, 1, 0}, 4, 0.015850362277884548}},
    {1, {{0.045812194339262466, -0.00083322773041868969, -0.086197343168257945}, true, 1.3305445054875189, 0.010262664096449797, 0.37369624313246719, 1.9864426961337895, 0.002, {-0.42857594338298599, -0.86381656901254855, -0.26484636273275997}, {-0.64908901730335444, 0.09046085992634427, 0.7553146896741465}, 6, 0.011139390786216187}},
    {1, {{0.11696873505500573, -0.032208177977751939, -0.082966388096783347}, true, 1.4849150536123281, 0.0031483222966251258, 0.1911985156345041, 0.23692845944827645, 0.002, {0.041367710592016049, 0.85655562581925215, 0.51439398557697413}, {0.9140787103232717, -0.24031802583394757, 0.32666092174151862}, 4, 0.0085795850330427342}},
    {1, {{0.073913629688381513, -0.13567734504859166, -0.011582837046231365}, false, 0.42328998179654803, 0.014116779484106183, 0.27707561171396766, 1.0754556354530203, 0.002, {0.4802501109145989, 0.87056963778798946, 0.10709032042254878}, {-0.74318332022245359, 0.46871299830406216, -0.4774795050721512}, 3, 0.038125748529680301}},
    {1, {{0.031617409289646098, 0.039943002456377497, -0.032943402969634661}, true, 1.7481450473167361, 0.036226879843609193, 0.14605607871031792, 6.2355948443638018, 0.002, {-0.31863453197548569, -0.94157519354230679, -0.10912465321150228}, {0.86895778985455951, -0.24417233593016865, -0.43045583956717781}, 4, 0.019239038147707214}},
    {1, {{-0.0079084081107836587, 0.027084865149162446, -0.068873008654508572}, true, 1.5721364438643779, 0.008672920005145671, 0.48163219068985152, 1.3344138915329369, 0.002, {0.39982647657711345, -0.76552074990525842, -0.50409996041700067}, {0.88521321468707481, 0.4651657388504255, -0.0042895154869473512}, 7, 0.0063316226317990726}},
    {1, {{-0.046397129834258324, 0.018763674396428731, -0.022347312875551278}, false, 3.0490107059546441, 0.0043312688557888548, 0.10814340090939593, 0.68841072955855509, 0.0040000000000000001, {-0.23922242244160447, 0.94336652350671435, 0.22985263741803397}, {0.83283515340894754, 0.077661269597561589, 0.54804592366953142}, 3, 0.055512907417310048}},
    {1, {{0.045812194339262466, -0.00083322773041868969, -0.086197343168257945}, true, 1.557039579738746, 0.010262664096449797, 0.37369624313246719, 1.9864426961337895, 0.002, {-0.42857594338298599, -0.86381656901254855, -0.26484636273275997}, {-0.64908901730335444, 0.09046085992634427, 0.7553146896741465}, 6, 0.011139390786216187}},
    {1, {{-0.0089854758269818161, 0.019693473112429916, -0.036394007371030324}, false, 1.1527713743764567, 0.010437560329101158, 0.12271217720526738, 0.51169820180037784, 0.002, {0.59693415648754633, -0.77524481406251389, -0.20655529789303365}, {0.3132258622810779, -0.011829455709862109, 0.94960498270379956}, 3, 0.042309564428894657}},
    {1, {{0.034303113875374297, 0.13983172498762805, -0.17553930859706515}, false, 1.8571741227183625, 0.00075505302766845509, 0.3973685111499996, 1.0020783009323484, 0.002, {0.87489283902620685, -0.034259902322491952, 0.48310328017259152}, {-0.1148870208776533, 0.95434270507170449, 0.27573714604724409}, 3, 0.099484294763825296}},
    {1, {{0.049449851588548741, 0.083834316154163063, -0.032962177976635781}, true, 1.2572664428173035, 0.036279129148667294, 0.29307874655852861, 2.5984079449189315, 0.0040000000000000001, {0.32048307592321051, -0.69498313672965617, -0.64365288604045412}, {-0.4460371816538754, -0.71016713533995179, 0.54471411994303442}, 8, 0.024719315549442233}},
    {1, {{0.06530286434073139, 0.021660796721327036, -0.066250295398510517}, false, 0.58350609724377611, 0.039834572578803865, 0.29118580506129577, 1.6663055516278993, 0.002, {-0.095686100492194212, -0.92431945194609799, 0.3694289118716384}, {0.95804017276344455, 0.015222347732324618, 0.28622946651402892}, 2, 0.027109170148284557}},
    {1, {{-0.014286225779120865, 0.043378958003151225, -0.027007993296541244}, false, 3.0292581228016129, 0.024105916521041604, 0.10762733955318288, 2.5814869999581611, 0.002, {-0.33112031418387788, 0.75812686520329664, -0.56178554074646025}, {-0.69470871868493211, -0.59876797645261093, -0.39856832106677192}, 3, 0.099419731914213383}},
    {1, {{0.013911383324533358, -0.056481852923468731, -0.028910810891549815}, false, 0.78332181460227601, 0.027101580943667231, 0.16612843642916605, 3.2822008688570676, 0.002, {-0.24688366526526778, 0.96877268778293091, 0.022976841188968287}, {0.96823813273067127, 0.24564125466471318, 0.046640029298538541}, 2, 0.065861338088539848}},
    {1, {{0.045958526417721371, -0.059808767382526343, -0.090687479981446981}, false, 2.0511031352220463, 0.018709129735087919, 0.35862334594124423, 3.7998235952794026, 0.002, {-0.14127994672876318, 0.87377904962957342, 0.46534949132964243}, {0.30738533777229071, 0.4855494959711194, -0.81838618089799564}, 3, 0.083943273233107366}},
    {1, {{-0.029237205198385987, -0.052140596238767156, -0.0023494358300683305}, true, 2.2055604169819558, 0.036048924423689468, 0.41215101117108521, 0.8941546966639522, 0.002, {-0.43146898172869114, 0.62014599864629216, 0.65517437233838716}, {-0.58601847690412956, 0.35948450471488308, -0.72619090850606183}, 7, 0.029206565238664807}},
    {1, {{0.037289761744373096, -0.14442031666173419, -0.042582031303406154}, false, 1.8728339861618508, 0.033789410729154479, 0.135399438651223, 1.4898065190289171, 0.0040000000000000001, {-0.96843627430852086, -0.087905997388852034, 0.23324604653991976}, {0.031084684777092843, 0.88585254694639814, 0.46292440791222911}, 2, 0.076079784338583145}},
    {1, {{-0.04635716906485636, 0.10859425187113039, -0.0050617685469204199}, false, 1.9523845337535712, 0.0039359888891636365, 0.19161403340935879, 1.7000239002604536, 0.002, {-0.22592843452099795, -0.93570049604937611, -0.27096295718758756}, {-0.19025033887974704, 0.31518121770560231, -0.92976642688459921}, 2, 0.084846230949210927}},
    {1, {{0.005819538214247133, -0.024847347201433168, -0.007724085693277899}, true, 2.864832847502222, 0.0013012489403098871, 0.11070947566102593, 6.3747900982677095, 0.0040000000000000001, {-0.41531223650352572, 0.11179567069057944, -0.9027831822897916}, {-0.87186708167960991, 0.23423343606708594, 0.43009590710873646}, 7, 0.0089527362501092313}},
    {1, {{0.020868117331928185, 0.0097062475082911326, -0.036888692991379202}, true, 1.697323016935153, 0.010475907432533453, 0.15683798575340188, 3.9860106415190026, 0.002, {-0.9527900317755823, 0.16799259605779987, 0.25292220744498861}, {-0.066044000383072232, -0.92771566854091536, 0.36739873211142565}, 9, 0.024464740886955605}},
    {1, {{0.12619655955429854, -0.04580617334573904, -0.082690403440625171}, false, 1.2292011043808138, 0.020210834524241834, 0.13589334357827659, 0.62595894600833013, 0.0040000000000000001, {0.12841534212543079, 0.0046717366099083947, 0.99170947095601358}, {-0.027106302299888429, -0.99959876881546572, 0.0082188659943246735}, 3, 0.088480140524803214}},
    {1, {{-0.039815584935905257, -0.13471405976899964, -0.021205582163468628}, false, 0.98581488107276838, 0.0013706273121203423, 0.48269084564613918, 2.8970704680971338, 0.002, {-0.74315065499134292, 0.65911141517015071, 0.1153223585361451}, {0.61678710339620824, 0.74159341138640478, -0.26384253120448536}, 3, 0.097845382469761794}},
    {1, {{-0.025931309394737749, -0.03758116962709411, -0.020380974222753367}, false, 3.0894312800870094, 0.0036341381296135828, 0.31406549025914099, 0.97780337812167151, 0.002, {-0.94078957167502286, -0.24725580535590516, -0.23190417966334648}, {-0.33695223414409436, 0.75699032826060519, 0.55984715309198851}, 2, 0.091755454878398396}, false},
    {1, {{0.081148733658235148, 0.0078446196666093204, -0.0055610660099917608}, false, 1.4574980089765992, 0.041728056252726527, 0.35936378427838833, 1.1581991445926807, 0.0040000000000000001, {0.59401945651881427, -0.0521973161663273, -0.80275545807059145}, {0.43055007439442944, 0.86356773016233268, 0.26244505874797402}, 3, 0.074894660666563265}, false},
    {1, {{-0.041430018557329619, 0.091035413417602684, -0.022283377087969652}, false, 1.1234125958211321, 0.021542493203990515, 0.11563430996822448, 0.26079252747880804, 0.0040000000000000001, {-0.4993597840437245, -0.73497397299117606, -0.45875163771410199}, {-0.62783927502121939, -0.057905377072445564, 0.77618606792890033}, 3, 0.030422613344562883}, false},
};

TEST(CornerLimits, TheCasesFoundAtOtherSeedsKeepTheirLimits) {
  for (const FoundCase& found : kFoundCases) {
    for (const auto& make : DefaultRobots()) {
      std::unique_ptr<ChainRobot> robot = make();
      if (robot->type != found.type) continue;
      Case c;
      ASSERT_TRUE(Build(*robot, found.draw, c, found.every_zone)) << Describe(found.draw);
      SCOPED_TRACE(::testing::Message() << "type " << robot->type << ": " << c.what);
      Check(*robot, c);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos

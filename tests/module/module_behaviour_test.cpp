// The module as a host meets it: the entry, the record of a fresh instrument,
// the answers of its dispatcher, block independence and the state that
// instances of one loaded module share.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/child_process.h"
#endif

#include "tests/module/module_fixture.h"

namespace plinka::test {
namespace {

// ---------------------------------------------------------------- the record

class Record : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = host::Module::open(PLINKA_MODULE_PATH, error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  static host::Module* module_;
};
host::Module* Record::module_ = nullptr;

TEST_F(Record, FreshInstrumentHoldsItsConstants) {
  Session p(*module_);
  ASSERT_TRUE(p.ok());
  const AEffect& e = *p.effect();
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_EQ(e.numPrograms, 1);
  EXPECT_EQ(e.numParams, 0);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, 0x110);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_NE(e.object, nullptr);
  EXPECT_EQ(e.uniqueID, 0x5A5A3135);
  EXPECT_EQ(e.version, 1);
  for (std::size_t i = 0; i < sizeof e.future; ++i) EXPECT_EQ(e.future[i], 0) << "future byte " << i;
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.processDoubleReplacing, nullptr);

  // The host library claims `user` for itself; a record straight from the
  // entry must hand it over empty.
  AEffect* raw = module_->entry()([](AEffect*, VstInt32 op, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
    return op == audioMasterVersion ? 2400 : 0;
  });
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->user, nullptr);
  EXPECT_EQ(raw->dispatcher(raw, effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST_F(Record, TwoEntriesGiveTwoRecords) {
  Session a(*module_), b(*module_);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.effect(), b.effect());
  EXPECT_NE(a.effect()->object, b.effect()->object);
}

TEST_F(Record, DispatcherAnswers) {
  Session p(*module_);
  ASSERT_TRUE(p.ok());
  char receiveMidi[] = "receiveVstMidiEvent";
  char receiveEvents[] = "receiveVstEvents";
  struct Case {
    const char* name;
    VstInt32 opcode;
    void* ptr;
    VstIntPtr expected;
  };
  const Case cases[] = {
      {"effGetVstVersion", effGetVstVersion, nullptr, 2400},
      {"effGetPlugCategory", effGetPlugCategory, nullptr, kPlugCategSynth},
      {"effCanDo receiveVstMidiEvent", effCanDo, receiveMidi, 0},
      {"effCanDo receiveVstEvents", effCanDo, receiveEvents, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(p.instance().dispatch(c.opcode, 0, 0, c.ptr), c.expected) << c.name;
}

TEST_F(Record, ParameterNameIsOneZeroByte) {
  Session p(*module_);
  ASSERT_TRUE(p.ok());
  for (VstInt32 index : {0, 1, -1, 1000}) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    p.instance().dispatch(effGetParamName, index, 0, text);
    EXPECT_EQ(text[0], '\0') << "index " << index;
    for (std::size_t i = 1; i < sizeof text; ++i) EXPECT_EQ(text[i], 'x') << "index " << index << ", byte " << i;
  }
}

TEST_F(Record, ParametersReadZeroWhateverIsSet) {
  Session p(*module_);
  ASSERT_TRUE(p.ok());
  AEffect* e = p.effect();
  for (VstInt32 index : {0, 1, -1, 1000}) {
    e->setParameter(e, index, 0.75f);
    EXPECT_EQ(e->getParameter(e, index), 0.0f) << "index " << index;
  }
}

// The accumulating and the double-precision render calls keep their empty
// defaults: buffers stay as they were and no voice is stepped.
TEST(Render, DeprecatedAndDoubleCallsDoNothing) {
  FreshModule tested, control;
  ASSERT_TRUE(tested.get() && control.get());
  Session t(tested.get()), c(control.get());
  ASSERT_TRUE(t.ok() && c.ok());
  for (Session* p : {&t, &c}) p->send({{0x90, 60}, {0x93, 67}});
  t.render(300);
  c.render(300);

  constexpr int kFrames = 256;
  std::vector<float> f0(kFrames, 0.25f), f1(kFrames, -0.5f);
  std::vector<double> d0(kFrames, 0.25), d1(kFrames, -0.5);
  float* fo[2] = {f0.data(), f1.data()};
  double* dout[2] = {d0.data(), d1.data()};
  t.effect()->process(t.effect(), fo, fo, kFrames);
  t.effect()->processDoubleReplacing(t.effect(), dout, dout, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(f0[i], 0.25f) << i;
    ASSERT_EQ(f1[i], -0.5f) << i;
    ASSERT_EQ(d0[i], 0.25) << i;
    ASSERT_EQ(d1[i], -0.5) << i;
  }
  EXPECT_TRUE(identical(t.render(2000), c.render(2000)));
}

// ---------------------------------------------------------------- the entry

struct EntryProbe {
  static VstIntPtr answer;
  static int calls;
  static host::HostCall first;
  static VstIntPtr VSTCALLBACK callback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                        float opt) {
    if (calls++ == 0) first = {e, opcode, index, value, ptr, opt};
    return answer;
  }
};
VstIntPtr EntryProbe::answer = 0;
int EntryProbe::calls = 0;
host::HostCall EntryProbe::first{};

TEST_F(Record, VersionAnswerDecidesWhetherTheEntryMakesARecord) {
  struct Case {
    VstIntPtr answer;
    bool record;
  };
  const Case cases[] = {
      {0, false}, {1, true}, {-1, true}, {2400, true}, {INT_MIN, true},
#if INTPTR_MAX == INT64_MAX
      {VstIntPtr{1} << 32, true},  // the whole answer counts, not its low half
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "answer " << c.answer);
    EntryProbe::answer = c.answer;
    EntryProbe::calls = 0;
    EntryProbe::first = {};
    AEffect* e = module_->entry()(&EntryProbe::callback);
    EXPECT_EQ(e != nullptr, c.record);
    EXPECT_EQ(EntryProbe::calls, 1);
    const host::HostCall& q = EntryProbe::first;
    EXPECT_EQ(q.effect, nullptr);
    EXPECT_EQ(q.opcode, audioMasterVersion);
    EXPECT_EQ(q.index, 0);
    EXPECT_EQ(q.value, 0);
    EXPECT_EQ(q.ptr, nullptr);
    EXPECT_EQ(q.opt, 0.0f);
    if (e) {
      EXPECT_EQ(e->magic, kEffectMagic);
      EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    }
  }
}

TEST_F(Record, NullCallbackGivesNoRecord) { EXPECT_EQ(module_->entry()(nullptr), nullptr); }

// The instrument's storage is megabytes: when the system has no room for it,
// the entry answers null, as it does for any other reason it cannot make one.
// The sanitizers reserve terabytes of address space, so a limit on it only
// means something in the plain builds.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child: what the entry gives with `headroom` bytes of address space
// left beyond what the process uses now: "record" or "null", or "unlimited"
// where the limit does not reach the allocations (a user-mode emulator maps
// its guest's memory ahead of time).
std::string entryWithin(host::EntryProc entry, rlim_t headroom) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;  // address space in use
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit rl{limit, limit};
  if (pages <= 0 || setrlimit(RLIMIT_AS, &rl) != 0) return "no limit could be set";
  const std::size_t probe = static_cast<std::size_t>(headroom) + (std::size_t{64} << 20);
  if (void* p = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); p != MAP_FAILED) {
    munmap(p, probe);
    return "unlimited";
  }
  EntryProbe::answer = 2400;
  return entry(&EntryProbe::callback) != nullptr ? "record" : "null";
}

TEST_F(Record, NoRoomForTheInstrumentGivesNoRecord) {
  // With ample room the same steps give a record: the limit, not something
  // else, is what the entry answers.
  const struct {
    rlim_t headroom;
    const char* expected;
  } cases[] = {{rlim_t{2} << 20, "null"}, {rlim_t{256} << 20, "record"}};
  for (const auto& c : cases) {
    const host::ChildOutcome out = host::runInChild([&] { return entryWithin(module_->entry(), c.headroom); });
    ASSERT_TRUE(out.ok()) << out.describe();
    if (out.output == "unlimited") GTEST_SKIP() << "address-space limits do not reach this process's allocations";
    EXPECT_EQ(out.output, c.expected) << "with " << (c.headroom >> 20) << " MB to spare";
  }
}
#endif

// ---------------------------------------------------------------- blocks

// Where a block starts changes nothing: one long call equals two halves.
TEST(Render, OneCallEqualsTwoHalves) {
  for (int n : {1, 77, 1024, 5000}) {
    SCOPED_TRACE(::testing::Message() << "N = " << n);
    FreshModule once, twice;
    ASSERT_TRUE(once.get() && twice.get());
    Session a(once.get()), b(twice.get());
    ASSERT_TRUE(a.ok() && b.ok());
    for (Session* p : {&a, &b}) p->send({{0x90, 60}, {0x95, 64}, {0x9F, 127}, {0x9A, 12}});
    EXPECT_TRUE(identical(a.render(2 * n, 2 * n), b.render(2 * n, n)));
  }
}

// Zero or negative frame counts touch no buffer, step no voice and leave the
// shared tone filter alone.
TEST(Render, EmptyCallsChangeNothing) {
  FreshModule tested, control;
  ASSERT_TRUE(tested.get() && control.get());
  Session t(tested.get()), c(control.get());
  ASSERT_TRUE(t.ok() && c.ok());
  for (Session* p : {&t, &c}) p->send({{0x90, 69}, {0x91, 100}});
  Stereo ts = t.render(700), cs = c.render(700);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> l(64, nan), r(64, nan);
  float* out[2] = {l.data(), r.data()};
  for (VstInt32 frames : {0, -1, -64, INT_MIN}) {
    t.effect()->processReplacing(t.effect(), nullptr, out, frames);
    for (std::size_t i = 0; i < l.size(); ++i)
      ASSERT_TRUE(std::isnan(l[i]) && std::isnan(r[i])) << frames << " frames wrote frame " << i;
  }
  ts.append(t.render(3000));
  cs.append(c.render(3000));
  EXPECT_TRUE(identical(ts, cs));
}

// The inputs are never read: null or full of NaN, the output is the same.
TEST(Render, InputsAreNeverRead) {
  FreshModule withNull, withNan;
  ASSERT_TRUE(withNull.get() && withNan.get());
  Session a(withNull.get()), b(withNan.get());
  ASSERT_TRUE(a.ok() && b.ok());
  for (Session* p : {&a, &b}) p->send({{0x90, 48}, {0x97, 90}});

  constexpr int kFrames = 3000;
  Stereo sa, sb;
  for (Stereo* s : {&sa, &sb}) {
    s->left.assign(kFrames, 0.0f);
    s->right.assign(kFrames, 0.0f);
  }
  float* outA[2] = {sa.left.data(), sa.right.data()};
  a.effect()->processReplacing(a.effect(), nullptr, outA, kFrames);
  std::vector<float> n0(kFrames, std::numeric_limits<float>::quiet_NaN()), n1(n0);
  float* inB[2] = {n0.data(), n1.data()};
  float* outB[2] = {sb.left.data(), sb.right.data()};
  b.effect()->processReplacing(b.effect(), inB, outB, kFrames);
  EXPECT_FALSE(sa.silent());
  EXPECT_TRUE(identical(sa, sb));
}

// ---------------------------------------------------------------- shared state

// The tone filter belongs to the module, not to an instance: a second
// instance starts where the first left it. The control consumes the same
// noise (so both excitations are equal) but never renders, so its filter is
// still at rest when the second instance plays.
TEST(SharedState, SecondInstanceStartsFromTheFirstOnesToneFilter) {
  FreshModule tested, control;
  ASSERT_TRUE(tested.get() && control.get());
  Stereo afterRendering, afterSilence;
  {
    Session first(tested.get());
    ASSERT_TRUE(first.ok());
    first.send({{0x90, 60}});
    ASSERT_FALSE(first.render(1000).silent());
    Session second(tested.get());
    ASSERT_TRUE(second.ok());
    second.send({{0x90, 60}});
    afterRendering = second.render(64);
  }
  {
    Session first(control.get());
    ASSERT_TRUE(first.ok());
    first.send({{0x90, 60}});
    Session second(control.get());
    ASSERT_TRUE(second.ok());
    second.send({{0x90, 60}});
    afterSilence = second.render(64);
  }
  EXPECT_NE(afterRendering.left[0], afterSilence.left[0]);
  EXPECT_FALSE(identical(afterRendering, afterSilence));
}

// Closing one instance answers 1 and leaves the other exactly as it would
// have played had nothing been closed.
TEST(SharedState, ClosingOneInstanceLeavesTheOtherPlaying) {
  Stereo played[2];
  for (int closeIt = 0; closeIt < 2; ++closeIt) {
    FreshModule m;
    ASSERT_NE(m.get(), nullptr) << m.error();
    AEffect* a = m.get()->entry()([](AEffect*, VstInt32 op, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
      return op == audioMasterVersion ? 2400 : 0;
    });
    ASSERT_NE(a, nullptr);
    Session b(m.get());
    ASSERT_TRUE(b.ok());

    host::EventList notes;
    notes.addMidi(0, 0x92, 55, 100);
    EXPECT_EQ(a->dispatcher(a, effProcessEvents, 0, 0, notes.get(), 0.0f), 1);
    b.send({{0x90, 62}});
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    for (int block = 0; block < 4; ++block) {
      a->processReplacing(a, nullptr, out, 512);
      played[closeIt].append(b.render(512));
    }
    if (closeIt) {
      EXPECT_EQ(a->dispatcher(a, effClose, 0, 0, nullptr, 0.0f), 1);
    }
    played[closeIt].append(b.render(2048));
    b.send({{0x94, 79}});
    played[closeIt].append(b.render(2048));
    if (!closeIt) a->dispatcher(a, effClose, 0, 0, nullptr, 0.0f);
  }
  EXPECT_FALSE(played[1].silent());
  EXPECT_TRUE(identical(played[0], played[1]));
}

}  // namespace
}  // namespace plinka::test

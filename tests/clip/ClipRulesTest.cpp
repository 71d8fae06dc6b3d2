// SPDX-License-Identifier: GPL-3.0-or-later
// Rules of the clipboard viewer and the hotkey that need no display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "clip/ClipNotice.h"
#include "clip/ClipText.h"
#include "clip/ClipboardWorker.h"
#include "clip/HotkeyRules.h"
#include "platform/MainThread.h"

using namespace pv::clip;
using namespace std::chrono_literals;

namespace {

// Table-driven and scripted tests compare text rendering, notice planning, the clipboard worker
// and the hotkey rules with literal expectations. The worker tests run on a source whose reads
// block until the test releases them, so the test decides what is running when the next request
// arrives. A result travels from that source through the worker's callback into a main-thread
// queue, and reaches the recorded list only when the test pumps the queue. The hotkey rules that
// depend on time take their time points as arguments, so their cases never sleep.
struct OneLineCase {
  const char* name;
  std::string in;
  std::size_t max;
  std::string out;
};
// Named by its case in the test's name, not printed byte by byte.
void PrintTo(const OneLineCase& c, std::ostream* os) { *os << c.name; }

class OneLineTest : public testing::TestWithParam<OneLineCase> {};

TEST_P(OneLineTest, Renders) {
  const auto& c = GetParam();
  EXPECT_EQ(OneLine(c.in, c.max), c.out);
}

// std::string copies, so that the table can join them to literals with +.
const std::string kMark(kLineBreakMark);
const std::string kDots(kEllipsis);

// The limit counts characters, and the ellipsis comes on top of it: six characters with a limit of
// 4 give four plus the ellipsis. Each undecodable byte becomes its own U+FFFD, so the five bytes
// C0 AF ED A0 80 give five. Some literals are split because a hex escape takes in every hex digit
// after it: "\x01c" would be one escape. Case names become part of the test names, so keep them to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneLineTest,
    testing::Values(OneLineCase{"plain", "abc", 10, "abc"}, OneLineCase{"empty", "", 10, ""},
                    OneLineCase{"chinese_counts_characters_not_bytes", "中文搜索", 4, "中文搜索"},
                    OneLineCase{"cut_after_max_characters", "中文搜索翻译", 4, "中文搜索" + kDots},
                    OneLineCase{"line_breaks_each_become_one_mark", "a\r\nb\nc\rd", 10,
                                "a" + kMark + "b" + kMark + "c" + kMark + "d"},
                    OneLineCase{"blank_lines_stay_visible", "a\n\nb", 10, "a" + kMark + kMark + "b"},
                    OneLineCase{"unicode_separators", "a\u2028b\u2029c\u0085d", 10,
                                "a" + kMark + "b" + kMark + "c" + kMark + "d"},
                    OneLineCase{"tabs_and_controls_become_spaces",
                                std::string("a\tb\x01"
                                            "c\x7f",
                                            6),
                                10, "a b c "},
                    OneLineCase{"invalid_bytes_replaced", std::string("a\xff\xc3") + "b", 10,
                                "a\uFFFD\uFFFDb"},
                    OneLineCase{"overlong_and_surrogate_rejected", "\xc0\xaf\xed\xa0\x80", 10,
                                "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
                    OneLineCase{"four_byte_characters_kept", "x\U0001F600y", 10, "x\U0001F600y"},
                    OneLineCase{"exactly_max_has_no_ellipsis", "abcd", 4, "abcd"},
                    OneLineCase{"crlf_counts_once_at_the_cut", "ab\r\ncd", 3, "ab" + kMark + kDots}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the size of the result, not the time taken. The input is 31,457,280 bytes with a line
// break at every hundredth position, the first one included.
TEST(OneLine, HugeTextCostsOnlyWhatItShows) {
  std::string huge(30 << 20, 'x');
  for (std::size_t i = 0; i < huge.size(); i += 100) huge[i] = '\n';
  std::string line = OneLine(huge);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // A UTF-8 character takes at most 4 bytes, so this bounds the shown characters; the 8 leaves
  // room for the ending.
  EXPECT_LT(line.size(), 4 * kOneLineChars + 8);
  EXPECT_EQ(line.substr(line.size() - kDots.size()), kDots);
}

TEST(ClipText, SecretHint) {
  EXPECT_TRUE(IsSecretHint("secret"));
  // The explicit length keeps the trailing NUL in the string; built from the literal alone it
  // would stop after six characters.
  EXPECT_TRUE(IsSecretHint(std::string("secret\0", 7)));
  EXPECT_TRUE(IsSecretHint("secret\n"));
  EXPECT_FALSE(IsSecretHint("Secret"));
  EXPECT_FALSE(IsSecretHint("not secret"));
  EXPECT_FALSE(IsSecretHint(""));
}

TEST(ClipText, Latin1ToUtf8) {
  // Bytes from 0x80 up become two each: E9 turns into C3 A9 and A9 into C2 A9, so six bytes in
  // give eight out.
  EXPECT_EQ(Latin1ToUtf8("caf\xe9 \xa9"), "caf\u00e9 \u00a9");
  EXPECT_EQ(Latin1ToUtf8("plain"), "plain");
}

// Adds nothing to its base: the tests need only a non-null image pointer whose identity can be
// compared.
struct Picture : ClipImage {};

// A successful read that found nothing; each test fills in just the fields it is about.
ClipSnapshot Ok() {
  ClipSnapshot s;
  s.status = ClipSnapshot::Status::Ok;
  return s;
}

TEST(PlanNotice, TextAndBitmapRunTextFirst) {
  ClipSnapshot s = Ok();
  s.text = std::make_shared<const std::string>("abc");
  s.imageOffered = true;
  s.image = std::make_shared<Picture>();
  NoticePlan p = PlanNotice(s);
  // ASSERT, not EXPECT, because the next line dereferences the value and must not run without one.
  // The same holds for the other ASSERT and dereference pairs below.
  ASSERT_TRUE(p.text);
  EXPECT_EQ(*p.text, "abc");
  EXPECT_TRUE(p.bitmap);
  EXPECT_EQ(p.image, s.image);
  EXPECT_FALSE(p.error);
}

// A pointer to an empty string counts as a text, while a null pointer means there is none, as with
// `unreadable` in the next test.
TEST(PlanNotice, EmptyTextIsStillAText) {
  ClipSnapshot s = Ok();
  s.text = std::make_shared<const std::string>("");
  NoticePlan p = PlanNotice(s);
  ASSERT_TRUE(p.text);
  EXPECT_EQ(*p.text, "");
}

TEST(PlanNotice, WhatChangesNothing) {
  ClipSnapshot noOwner;            // clipboard emptied, e.g. its owner exited
  ClipSnapshot unreadable = Ok();  // text offered but not readable: no empty current text
  ClipSnapshot secret = Ok();
  // Text and an image offer are both filled in, so that the secret flag has something of each kind
  // to hold back.
  secret.secret = true;
  secret.text = std::make_shared<const std::string>("hunter2");
  secret.imageOffered = true;
  for (const auto* s : {&noOwner, &unreadable, &secret}) {
    NoticePlan p = PlanNotice(*s);
    EXPECT_FALSE(p.text);
    EXPECT_FALSE(p.bitmap);
    EXPECT_FALSE(p.error);
  }
}

TEST(PlanNotice, TimeoutOnlyReports) {
  ClipSnapshot s;
  s.status = ClipSnapshot::Status::Timeout;
  s.reason = kReasonTimeout;
  // Text left over from a read that did not finish must not become the current text.
  s.text = std::make_shared<const std::string>("partial");
  NoticePlan p = PlanNotice(s);
  EXPECT_FALSE(p.text);
  EXPECT_FALSE(p.bitmap);
  ASSERT_TRUE(p.error);
  EXPECT_EQ(*p.error, kReasonTimeout);
}

TEST(PlanNotice, UndecodablePictureKeepsLineAndReports) {
  ClipSnapshot s = Ok();
  s.imageOffered = true;
  NoticePlan p = PlanNotice(s);
  // The picture was offered but `image` is null: the plan still asks for the bitmap line, with no
  // image, and gives the reason as an error.
  EXPECT_TRUE(p.bitmap);
  EXPECT_FALSE(p.image);
  ASSERT_TRUE(p.error);
  EXPECT_EQ(*p.error, kReasonBadImage);
}

// A clipboard whose reads are released one at a time by the test.
class ScriptedSource : public ClipSource {
 public:
  // Waits until a release is available, the source is cancelled or `idle` runs out, and answers
  // Ok, Failed or Timeout accordingly. The wait gives up the mutex, so the test can call the other
  // methods meanwhile.
  ClipSnapshot Read(std::chrono::milliseconds idle) override {
    std::unique_lock lock(mu_);
    // Counted and announced before the wait, so WaitStarted can return while this read is still
    // blocked.
    ++started_;
    changed_.notify_all();
    bool released = changed_.wait_for(lock, idle, [&] { return cancelled_ || released_ > 0; });
    ClipSnapshot s;
    // Tested before the release count: a cancelled source fails even when a release is waiting.
    if (cancelled_) {
      s.status = ClipSnapshot::Status::Failed;
      return s;
    }
    if (!released) {
      s.status = ClipSnapshot::Status::Timeout;
      s.reason = kReasonTimeout;
      return s;
    }
    // One release pays for one read; a read that times out or is cancelled uses none up.
    --released_;
    s.status = ClipSnapshot::Status::Ok;
    // The content is taken when the read ends, not when it starts, so a Set made while the read is
    // blocked changes what it returns.
    s.text = std::make_shared<const std::string>(content_);
    return s;
  }
  // The flag is never reset: a blocked read wakes at once, and later reads fail without waiting.
  void Cancel() override {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    changed_.notify_all();
  }
  // Wakes nobody, since no wait condition looks at the content.
  void Set(const std::string& content) {
    std::lock_guard lock(mu_);
    content_ = content;
  }
  // Releases are counted, so one made before its read starts is not lost. notify_all is needed
  // because Read and WaitStarted wait on the same condition variable for different things.
  void Release() {
    std::lock_guard lock(mu_);
    ++released_;
    changed_.notify_all();
  }
  // `n` is the total since construction, not the number since the last call. False if it is not
  // reached within 10 s.
  bool WaitStarted(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return started_ >= n; });
  }
  int Started() {
    std::lock_guard lock(mu_);
    return started_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string content_;
  int started_ = 0;
  int released_ = 0;
  bool cancelled_ = false;
};

// The worker is declared last and so destroyed first, while the queue and the list its callback
// refers to still exist.
struct WorkerFixture {
  pv::QueueMainThread main;
  // Borrowed: the worker is given the ownership, and this pointer stays for scripting the source.
  ScriptedSource* source = nullptr;
  std::vector<std::string> delivered;  // main thread only
  std::unique_ptr<ClipboardWorker> worker;

  explicit WorkerFixture(std::chrono::milliseconds idle = 10s) {
    auto s = std::make_unique<ScriptedSource>();
    source = s.get();
    worker = std::make_unique<ClipboardWorker>(
        std::move(s),
        [this](ClipSnapshot snap) {
          // The closure holds its own copy of the snapshot, as it runs later, when the queue is
          // pumped.
          main.post([this, snap] {
            // Every status other than Ok is recorded as "timeout", Failed included. An Ok snapshot
            // must carry text, which both ScriptedSource and TextSnapshot provide.
            delivered.push_back(snap.status == ClipSnapshot::Status::Ok ? *snap.text : "timeout");
          });
        },
        idle);
  }
  // `n` is the total delivered so far, so callers count from the start of the test.
  bool WaitDelivered(std::size_t n) {
    return main.pumpUntil([&] { return delivered.size() >= n; }, 10s);
  }
};

TEST(ClipboardWorker, ResultsFollowTheOrderOfChanges) {
  WorkerFixture f;
  for (const char* text : {"one", "two", "two"}) {
    f.source->Set(text);
    f.worker->Request();
    f.source->Release();
    // Waiting here in each round keeps requests from piling up and sharing a read. The repeated
    // "two" must arrive as well: equal content is still a change.
    ASSERT_TRUE(f.WaitDelivered(f.delivered.size() + 1));
  }
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"one", "two", "two"}));
}

TEST(ClipboardWorker, ChangesWaitingForTheSameReadShareIt) {
  WorkerFixture f;
  f.source->Set("first");
  f.worker->Request();
  ASSERT_TRUE(f.source->WaitStarted(1));
  // Three more changes while the first read is still running: they can only see the content that
  // is there when the next read starts, so one read serves them all.
  f.worker->Request();
  f.worker->Request();
  f.source->Set("last");
  f.worker->Request();
  // The first read ends only now, after Set("last"), so it returns "last" too; that is why "first"
  // is missing from the expected list.
  f.source->Release();
  ASSERT_TRUE(f.source->WaitStarted(2));
  f.source->Release();
  ASSERT_TRUE(f.WaitDelivered(2));
  // Stopping and then pumping once more would bring out an extra read or delivery before the exact
  // counts are compared.
  f.worker->Stop();
  f.main.pump();
  EXPECT_EQ(f.source->Started(), 2);
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"last", "last"}));
}

ClipSnapshot TextSnapshot(const std::string& text) {
  ClipSnapshot s;
  s.status = ClipSnapshot::Status::Ok;
  s.text = std::make_shared<const std::string>(text);
  return s;
}

// Our own copies come with their content at hand: they are delivered without a read, after the
// reads asked for before them and before those asked for after them.
TEST(ClipboardWorker, OwnContentTakesItsPlaceAmongTheReads) {
  WorkerFixture f;
  f.source->Set("theirs");
  f.worker->Request();
  ASSERT_TRUE(f.source->WaitStarted(1));
  f.worker->Offer(TextSnapshot("ours"));  // while the read for the earlier change runs
  f.worker->Request();
  f.source->Release();
  // Once the second read has started, the first has already taken "theirs", so the Set below can
  // only affect the second.
  ASSERT_TRUE(f.source->WaitStarted(2));
  f.source->Set("later");
  f.source->Release();
  ASSERT_TRUE(f.WaitDelivered(3));
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"theirs", "ours", "later"}));

  // A read asked for but not started when our own change comes would only see our content: the
  // snapshot takes its place.
  f.source->Set("blocked");
  f.worker->Request();
  ASSERT_TRUE(f.source->WaitStarted(3));
  f.worker->Request();                      // waits behind the running read
  f.worker->Offer(TextSnapshot("ours 2"));  // and gives way to our own
  f.source->Release();
  ASSERT_TRUE(f.WaitDelivered(5));
  f.worker->Stop();
  f.main.pump();
  // Five deliveries come from three reads and two offers: the request that gave way never became a
  // read.
  EXPECT_EQ(f.source->Started(), 3);
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"theirs", "ours", "later", "blocked", "ours 2"}));
}

TEST(ClipboardWorker, SilentOwnerTimesOutAndTheNextChangeIsRead) {
  WorkerFixture f(50ms);
  f.worker->Request();  // nobody releases this read
  ASSERT_TRUE(f.WaitDelivered(1));
  f.source->Set("after");
  // Released before the request, so the next read finds it waiting and does not race the 50 ms
  // limit.
  f.source->Release();
  f.worker->Request();
  ASSERT_TRUE(f.WaitDelivered(2));
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"timeout", "after"}));
}

TEST(ClipboardWorker, StopCancelsARunningReadAndDeliversNothingMore) {
  WorkerFixture f;
  f.worker->Request();
  // Makes sure Stop meets a blocked read and not an idle worker.
  ASSERT_TRUE(f.source->WaitStarted(1));
  auto start = std::chrono::steady_clock::now();
  f.worker->Stop();  // the read would otherwise wait 10 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  f.worker->Request();
  f.main.pump();
  // A cancelled read that was delivered would show up here as "timeout".
  EXPECT_TRUE(f.delivered.empty());
}

// X matches a grab's modifiers exactly, so each combination of Caps Lock and Num Lock needs its
// own: two locks make four states. The argument is the Num Lock modifier bit, 0 if there is none.
TEST(HotkeyRules, GrabsEveryLockState) {
  EXPECT_EQ(GrabModifierStates(kModMod2),
            (std::vector<std::uint16_t>{kModControl, kModControl | kModLock, kModControl | kModMod2,
                                        kModControl | kModLock | kModMod2}));
  // No Num Lock on the keymap: the two states without it.
  EXPECT_EQ(GrabModifierStates(0), (std::vector<std::uint16_t>{kModControl, kModControl | kModLock}));
}

// The arguments are the Control keycodes, those of them held down, and the keycode of C. Each
// FakeKey is a press (true) or release (false) and its keycode.
TEST(HotkeyRules, CopyChord) {
  const std::uint8_t ctrlL = 37, ctrlR = 105, c = 54;
  // Nobody holds Control any more: a plain Ctrl+C.
  EXPECT_EQ(CopyChord({ctrlL, ctrlR}, {}, c),
            (std::vector<FakeKey>{{true, ctrlL}, {true, c}, {false, c}, {false, ctrlL}}));
  // The user still holds Left Control: it is released first, and the chord uses the other one,
  // so a late release of the user's key cannot land inside the chord.
  EXPECT_EQ(CopyChord({ctrlL, ctrlR}, {ctrlL}, c),
            (std::vector<FakeKey>{{false, ctrlL}, {true, ctrlR}, {true, c}, {false, c}, {false, ctrlR}}));
  // Without a Control key, or with keycode 0 for C, there is no chord to send, not a partial one.
  EXPECT_TRUE(CopyChord({}, {}, c).empty());
  EXPECT_TRUE(CopyChord({ctrlL}, {}, 0).empty());
}

TEST(HotkeyRules, TrackerFiresOnReleaseOfTheGrabbedKey) {
  HotkeyTracker t;
  const std::uint8_t caps = 66;
  EXPECT_FALSE(t.Release(caps));  // a release without a grabbed press
  t.Press(caps, kModControl | kModLock);
  t.Press(caps, kModControl);  // auto-repeat: the first press's lock state counts
  EXPECT_TRUE(t.InChord());
  EXPECT_FALSE(t.Release(37));  // Control let go first: the chord goes on
  auto lock = t.Release(caps);
  // Tests that the release ended a chord; the value inside is the lock state, so an engaged false
  // means the lock was off.
  ASSERT_TRUE(lock);
  EXPECT_TRUE(*lock);
  EXPECT_FALSE(t.InChord());
  // A second chord with the lock off shows that nothing is kept from the first.
  t.Press(caps, kModControl);
  lock = t.Release(caps);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(*lock);
}

TEST(HotkeyRules, OnlyARegistrationThatTookIsReportedAsOne) {
  using P = PortalState;
  struct Case {
    const char* what;
    bool wayland, grabbed;
    P portal;
    // nullopt means the outcome is still open, which differs from false, a registration that did
    // not take.
    std::optional<bool> took;
  };
  const Case cases[] = {
      {"X11 session, grab held", false, true, P::NotAsked, true},
      {"X11 session, grab refused", false, false, P::NotAsked, false},
      {"Wayland session, portal not answered yet", true, true, P::Pending, std::nullopt},
      {"Wayland session, XWayland grab only", true, true, P::Unavailable, false},
      {"Wayland session, portal refused", true, true, P::Refused, false},
      {"Wayland session, portal lists the shortcut", true, false, P::Registered, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RegistrationTook(c.wayland, c.grabbed, c.portal), c.took);
  }
}

TEST(HotkeyRules, AListingIsTheRegistrationOnlyOnAVersionOnePortal) {
  EXPECT_FALSE(PortalNeedsBind(1, true));  // Plasma 5.27: registered from CreateSession
  EXPECT_TRUE(PortalNeedsBind(1, false));
  EXPECT_TRUE(PortalNeedsBind(2, true));  // a remembered binding still needs BindShortcuts
  EXPECT_TRUE(PortalNeedsBind(2, false));
}

TEST(HotkeyRules, OneActionPerChordWhenTheNoticeRepeats) {
  using namespace std::chrono_literals;
  const RepeatFilter::Clock::time_point t0{std::chrono::seconds(100)};
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> notices;  // after t0
    std::vector<bool> acted;
  };
  const Case cases[] = {
      {"one notice", {0ms}, {true}},
      {"three notices within 30 ms: one chord", {0ms, 12ms, 29ms}, {true, false, false}},
      {"two chords a second apart, each repeated",
       {0ms, 20ms, 1000ms, 1015ms, 1030ms},
       {true, false, true, false, false}},
      {"just inside and just past the window", {0ms, 149ms, 150ms}, {true, false, true}},
      // Repeats are measured from the notice acted on: a stream of them cannot hold a chord off.
      {"repeats every 100 ms", {0ms, 100ms, 200ms, 300ms}, {true, false, true, false}},
      {"a clock that went back counts as a new chord", {500ms, 400ms}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new filter for each case, so no earlier notice counts.
    RepeatFilter filter;
    std::vector<bool> acted;
    // With notices at 0, 100, 200 and 300 ms, 100 is too close to 0, 200 is far enough from 0 and
    // is acted on, and 300 is too close to 200. The window is 150 ms, and a notice exactly that
    // late counts as new.
    for (auto at : c.notices) acted.push_back(filter.Accept(t0 + at));
    EXPECT_EQ(acted, c.acted);
  }
}

TEST(HotkeyRules, LockKeeperPutsBackWhatTheChordTurnedOver) {
  // Each step happens at a time in ms; after each step the keeper is asked whether to tap now.
  enum Kind { Report, Notice, GrabNotice, KeysUp };
  struct Step {
    Kind kind;
    int ms;
    bool on = false;  // Report: the lock; GrabNotice: the lock the grab saw before the chord
  };
  struct Case {
    const char* what;
    std::optional<bool> initial;  // the lock at start; nullopt: never reported
    std::vector<Step> steps;
    std::vector<int> tapsAt;  // indices of the steps after which a tap is due
  };
  const Case cases[] = {
      {"quick chord from off: its press turned the lock on before the notice came",
       false,
       {{Report, 0, true}, {Notice, 5}, {KeysUp, 6}},
       {2}},
      {"quick chord from on: its release turned the lock off before the notice came",
       true,
       {{Report, 0, false}, {Notice, 3}, {KeysUp, 4}},
       {2}},
      {"held chord from off: the press's change comes after the notice",
       false,
       {{Notice, 0}, {Report, 2, true}, {KeysUp, 800}},
       {2}},
      {"held chord from on: the release's change comes just after the keys are seen up",
       true,
       {{Notice, 0}, {KeysUp, 900}, {Report, 905, false}},
       {2}},
      {"a compositor that leaves the lock alone; the user's own toggle later is theirs",
       false,
       {{Notice, 0}, {KeysUp, 5}, {Report, 2000, true}},
       {}},
      {"an X grab saw the lock before the chord, however long ago it changed",
       false,
       {{Report, 0, true}, {GrabNotice, 700, false}, {KeysUp, 700}},
       {2}},
      {"a toggle of the user's well before the chord is not the chord's",
       false,
       {{Report, 0, true}, {Notice, 1000}, {KeysUp, 1001}},
       {}},
      {"a change long after the keys went up is not the chord's",
       true,
       {{Notice, 0}, {KeysUp, 100}, {Report, 700, false}},
       {}},
      {"a chord held past the limit is no longer followed",
       false,
       {{Report, 1, true}, {Notice, 0}, {KeysUp, 11000}},
       {}},
      {"two notices of one chord (Plasma sends both at once): one tap",
       false,
       {{Report, 0, true}, {Notice, 2}, {Notice, 3}, {KeysUp, 4}, {Report, 5, false}},
       {3}},
      {"a tap that put the lock back ends the chord: the next change is the user's",
       false,
       {{Report, 0, true}, {Notice, 2}, {KeysUp, 4}, {Report, 6, false}, {Report, 100, true}},
       {2}},
      {"no lock reported at all: nothing to keep", std::nullopt, {{Notice, 0}, {KeysUp, 5}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LockKeeper k;
    const auto t0 = LockKeeper::Clock::time_point{} + 100h;
    // Reported 10 s ahead of the steps, so that the starting state is not taken for a change made
    // by the chord.
    if (c.initial) k.Reported(*c.initial, t0 - 10s);
    std::vector<int> taps;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const auto at = t0 + std::chrono::milliseconds(s.ms);
      switch (s.kind) {
        case Report:
          k.Reported(s.on, at);
          break;
        case Notice:
          k.Chord(at);
          break;
        case GrabNotice:
          k.Chord(at, s.on);
          break;
        case KeysUp:
          k.KeysUp(at);
          break;
      }
      // Asked after every step, so a tap that comes too early fails as well as a missing one. In
      // the held chord from off, the notice (0) and the report (1) must give none while the key is
      // down; only the keys going up (2) does.
      if (k.TapDue(at)) taps.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(taps, c.tapsAt);
    // An hour later no tap may still be pending, whatever the case.
    EXPECT_FALSE(k.TapDue(t0 + 1h));
  }
}

}  // namespace

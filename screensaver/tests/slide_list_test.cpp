/*
 * Checks the random generator, the folder scan and pattern lists, and the two choosers that pick
 * pictures and music. The choosers take a RandomSource plus callbacks for rescanning and saving a
 * position, are loaded with setList, and each call to choose or next then returns one path, empty
 * when there is nothing to give. ScriptedRandom makes random choices predictable so the order can
 * be traced.
 */
#include "mt_random.h"
#include "slide_list.h"

#include <kvo/testing/temp_dir.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace vistrelle;

namespace {

// Answers from a script, then 0.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::deque<uint32_t> answers) : answers_(std::move(answers)) {}
    // Records every range asked for, returns the next scripted answer reduced modulo n, and
    // returns 0 for an exhausted script or a zero range.
    uint32_t next(uint32_t n) override
    {
        asked.push_back(n);
        uint32_t a = answers_.empty() ? 0 : answers_.front();
        if (!answers_.empty())
            answers_.pop_front();
        return n ? a % n : 0;
    }
    std::vector<uint32_t> asked;

private:
    std::deque<uint32_t> answers_;
};

// Creates an empty file, making its parent folders first.
void touch(const std::string& path)
{
    QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QString name(const QString& path) { return path.section('/', -1); }

} // namespace

TEST(MtRandom, GivesThePublishedSequenceForItsSeed)
{
    // The 1998 generator seeded with 4357 starts with 3510405877; the 625th output comes from
    // the regenerated state.
    MtRandom mt(4357);
    EXPECT_EQ(mt.genrand(), 3510405877u);
    EXPECT_EQ(mt.genrand(), 4290933890u);
    EXPECT_EQ(mt.genrand(), 2191955339u);
    for (int i = 3; i < 623; ++i)
        mt.genrand();
    EXPECT_EQ(mt.genrand(), 730882493u);
    EXPECT_EQ(mt.genrand(), 2222118351u);
    // An even seed is made odd: 4356 starts as 4357 does.
    MtRandom even(4356), odd(4357);
    for (int i = 0; i < 700; ++i)  // past one regeneration of the state
        ASSERT_EQ(even.genrand(), odd.genrand());
    // A zero range gives 0, and each of 100 calls with range 3 stays below 3.
    EXPECT_EQ(odd.next(0), 0u);
    for (int i = 0; i < 100; ++i)
        EXPECT_LT(odd.next(3), 3u);
}

TEST(FolderScan, FindsTheFivePictureKindsInAnyCaseWithSubFoldersSorted)
{
    kvo::test::TempDir dir;
    touch(dir.file("x.JPG"));
    touch(dir.file("y.Png"));
    touch(dir.file("z.tif"));
    touch(dir.file("B.gif"));
    touch(dir.file("sub/a.bmp"));
    touch(dir.file("sub/deeper/c.jpeg"));
    const QString root = QString::fromStdString(dir.path());
    // A link back to the top must not make the scan endless.
    QFile::link(root, root + "/sub/loop");

    // Non-recursive: only the top folder's three picture files are found, and z.tif is not among
    // the picture kinds.
    QStringList flat = scanFolders({root}, picturePatterns(), false);
    QStringList sorted;
    SortIntoArray(flat, sorted);
    QStringList names;
    for (const QString& p : sorted)
        names << name(p);
    EXPECT_EQ(names, (QStringList{"B.gif", "x.JPG", "y.Png"}));

    // Recursive, reaching sub and deeper, yet the link back to the top adds nothing: five files.
    QStringList deep = scanFolders({root}, picturePatterns(), true);
    EXPECT_EQ(deep.size(), 5);
    SortIntoArray(deep, sorted);
    EXPECT_EQ(name(sorted.front()), "B.gif");
    // SortIntoArray moves the entries out, leaving its source empty.
    EXPECT_TRUE(deep.isEmpty());
}

TEST(FolderScan, MusicPatternsFollowTheKindsSwitchedOn)
{
    EXPECT_EQ(musicPatterns(true, false, false, false), (QStringList{"*.mid", "*.rmi", "*.midi"}));
    EXPECT_EQ(musicPatterns(false, false, false, true), (QStringList{"*.wma", "*.wm", "*.asf"}));
    EXPECT_TRUE(musicPatterns(false, false, false, false).isEmpty());
    // Each switched-on kind adds its patterns; all four together give 15.
    EXPECT_EQ(musicPatterns(true, true, true, true).size(), 15);
}

class Chooser : public ::testing::Test {
protected:
    QStringList files{"/p/c.jpg", "/p/A.jpg", "/p/b.jpg"};
    std::vector<int> saved;
    int rescans = 0;
    QStringList rescanResult;
    SlideChooser make(RandomSource& random)
    {
        // The callbacks count rescans and return rescanResult, and record each saved index; the
        // third member is left default.
        SlideChooser chooser(random, {[this] {
                                          ++rescans;
                                          return rescanResult;
                                      },
                                      [this](int index) { saved.push_back(index); },
                                      {}});
        // setList keeps the list sorted, so working() starts as A, b, c.
        chooser.setList(files);
        return chooser;
    }
};

TEST_F(Chooser, RandomShowsEachPictureOncePerCycleAndGoesBackThroughTheHistory)
{
    MtRandom random(12345);
    SlideChooser chooser = make(random);
    EXPECT_EQ(chooser.working(), (QStringList{"/p/A.jpg", "/p/b.jpg", "/p/c.jpg"}));
    for (int cycle = 0; cycle < 4; ++cycle) {
        // Each cycle of three random picks must cover all three pictures.
        std::set<QString> seen;
        for (int i = 0; i < 3; ++i)
            seen.insert(chooser.choose(true, false));
        EXPECT_EQ(seen.size(), 3u) << "cycle " << cycle;
    }
    EXPECT_TRUE(saved.empty());  // the random order keeps no position
}

TEST_F(Chooser, RandomBackReturnsTheShownPicturesNewestFirstThenNothing)
{
    ScriptedRandom random({1, 1});  // b of (A b c), then c of (A c): A is the last one left
    SlideChooser chooser = make(random);
    EXPECT_EQ(chooser.choose(true, false), "/p/b.jpg");
    EXPECT_EQ(chooser.choose(true, false), "/p/c.jpg");
    EXPECT_EQ(chooser.choose(true, false), "/p/A.jpg");
    // The last pick of a cycle asks nothing: only ranges 3 and 2 were requested.
    EXPECT_EQ(random.asked, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(chooser.working().size(), 3);  // refilled for the next cycle
    // Going back returns c, then b, from the history; A, the current picture, is not in it, so a
    // third step back gives empty.
    EXPECT_EQ(chooser.choose(true, true), "/p/c.jpg");
    EXPECT_EQ(chooser.choose(true, true), "/p/b.jpg");
    EXPECT_EQ(chooser.choose(true, true), "");
    // Forward again: the current one goes into the history, never beyond the list's size.
    for (int i = 0; i < 10; ++i)
        chooser.choose(true, false);
    EXPECT_LE(chooser.history().size(), 3u);
}

TEST_F(Chooser, InOrderResumesAfterTheSavedIndexWrapsAndSavesEachPosition)
{
    ScriptedRandom random({});
    SlideChooser chooser = make(random);
    chooser.index = 1;  // a previous run stopped after the second picture
    EXPECT_EQ(chooser.choose(false, false), "/p/c.jpg");
    EXPECT_EQ(chooser.choose(false, false), "/p/A.jpg");
    EXPECT_EQ(chooser.choose(false, true), "/p/c.jpg");  // back from 0 wraps to the end
    EXPECT_EQ(chooser.choose(false, true), "/p/b.jpg");
    // Each step saves the index it moved to: 2, 0, then 2 when back wraps from 0, then 1.
    EXPECT_EQ(saved, (std::vector<int>{2, 0, 2, 1}));
    chooser.saveLastImage = false;
    chooser.choose(false, false);
    EXPECT_EQ(saved.size(), 4u);
    EXPECT_EQ(rescans, 0);
    // Ordered play without rebuildList never consults the random source or rescans.
    EXPECT_TRUE(random.asked.empty());
}

TEST_F(Chooser, RebuildListScansAgainWhenACycleEnds)
{
    ScriptedRandom random({0, 0});
    SlideChooser chooser = make(random);
    // With rebuildList the scan runs when a random cycle is used up; the script {0,0} takes A,
    // then b, leaving c last.
    chooser.rebuildList = true;
    rescanResult = {"/p/A.jpg", "/p/b.jpg", "/p/c.jpg", "/p/new.jpg"};
    chooser.choose(true, false);
    chooser.choose(true, false);
    EXPECT_EQ(chooser.choose(true, false), "/p/c.jpg");  // the last one of the cycle
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(chooser.working().size(), 4);
    // In order: wrapping to the start scans again; an empty scan keeps the lists.
    rescanResult.clear();
    // Index 3 is the last of the four, so the next in-order pick wraps to the start and scans
    // again.
    chooser.index = 3;
    EXPECT_EQ(chooser.choose(false, false), "/p/A.jpg");
    EXPECT_EQ(rescans, 2);
    EXPECT_EQ(chooser.working().size(), 4);
}

TEST_F(Chooser, EmptyListGivesNothing)
{
    ScriptedRandom random({});
    SlideChooser chooser(random, {});
    chooser.setList({});
    EXPECT_EQ(chooser.choose(true, false), "");
    EXPECT_EQ(chooser.choose(false, false), "");
}

TEST(MusicChooserTest, OrderedPlayResumesAndRandomPlaysEachOnce)
{
    ScriptedRandom scripted({});
    std::vector<int> saved;
    MusicChooser ordered(scripted, {[&](int i) { saved.push_back(i); }, {}});
    ordered.random = false;
    ordered.setList({"/m/4.mid", "/m/1.wav", "/m/3.mp3", "/m/2.mid"});
    ordered.index = -1;
    // The list is sorted, and index -1 starts at the first entry.
    EXPECT_EQ(ordered.next(), "/m/1.wav");
    EXPECT_EQ(ordered.next(), "/m/2.mid");
    EXPECT_EQ(ordered.next(), "/m/3.mp3");
    EXPECT_EQ(saved.back(), 2);
    // The next run starts from the saved index: the fourth file.
    MusicChooser again(scripted, {});
    again.random = false;
    again.setList({"/m/4.mid", "/m/1.wav", "/m/3.mp3", "/m/2.mid"});
    // Saved index 2 is 3.mp3 in sorted order, so the next file is the fourth, after which it wraps
    // to the first.
    again.index = saved.back();
    EXPECT_EQ(again.next(), "/m/4.mid");
    EXPECT_EQ(again.next(), "/m/1.wav");

    MtRandom random(7);
    MusicChooser shuffled(random, {});
    shuffled.setList({"a", "b", "c", "d"});
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::set<QString> played;
        for (int i = 0; i < 4; ++i)
            played.insert(shuffled.next());
        EXPECT_EQ(played.size(), 4u);
    }
    MusicChooser empty(random, {});
    // A chooser given no list returns an empty path.
    EXPECT_EQ(empty.next(), "");
}

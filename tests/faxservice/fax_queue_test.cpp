// The backend under a private cupsd, as the fax queue runs it: where a job goes, when it is
// held, when it ends with its reason, and whose files it writes.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bilevel_tiff.h"
#include "fake_hylafax_server.h"
#include "fax_test_files.h"
#include "fax_grid.h"
#include "faxservice/message/job_message.h"
#include "private_cupsd.h"
#include "private_hylafax.h"
#include "job_processes.h"
#include "processes.h"
#include "test_account.h"

namespace tamberlo {
namespace {

namespace fs = std::filesystem;
using testing::BilevelPage;
using testing::PrivateCupsd;

// IPP job states: 4 is pending-held, 7 canceled, 9 completed.
constexpr int kHeld = 4;
constexpr int kCanceled = 7;
constexpr int kCompleted = 9;

// A scanner's pages: 200 dpi A4 width, not yet on the fax grid.
std::string ScanFile(const QTemporaryDir& dir, int pages) {
  std::vector<BilevelPage> scan;
  // Each page gets its own seed, 20 + i, so pages differ and a swapped or repeated page shows.
  for (int i = 0; i < pages; ++i)
    scan.push_back(testing::TextLikePage(1654, 2339, 200, 200, 20 + static_cast<unsigned>(i)));
  // Every call writes over the same scan.tif in the test's folder.
  const std::string path = dir.filePath("scan.tif").toStdString();
  testing::WriteBilevelTiff(path, scan);
  return path;
}

// Prints `file` with its number as `user` does: lp, run as that user, reads it through `dir`.
int SubmitAsUser(PrivateCupsd& cupsd, const QTemporaryDir& dir, const std::string& user,
                 const std::string& file) {
  // 0711 lets the other user pass through the test's folder to the file without listing it.
  chmod(dir.path().toLocal8Bit().constData(), 0711);
  // SubmitAs returns the CUPS job id; the number 123 keeps the job from being held.
  return cupsd.SubmitAs(user, file, {"-o", "phone=123"});
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes.
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the print service's user, which handles the jobs root sends.
std::string ServiceFolder(const QTemporaryDir& dir, const std::string& name) {
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  fs::create_directory(path);
  // lp must exist; without it the failure is recorded and the folder stays root's.
  const passwd* lp = getpwnam("lp");
  EXPECT_NE(lp, nullptr);
  if (lp != nullptr) {
    EXPECT_EQ(chown(path.c_str(), lp->pw_uid, lp->pw_gid), 0);
  }
  // 0700 leaves the folder to lp alone, besides root.
  chmod(path.c_str(), 0700);
  return path;
}

// Each test gets a new temporary folder and its own cupsd with the queue Fax. Members are
// destroyed in reverse order, so cupsd stops before the folder it may read from is removed.
class FaxQueue : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // The pages the outbox holds for the job are the document's on the fax grid.
  void ExpectFaxPagesOf(const std::string& document, const fs::path& delivered) {
    // FaxGridPages gives the pages the document should become; each delivered page must be 1728
    // wide and match pixel for pixel, page for page.
    const std::vector<BilevelPage> expected =
        testing::FaxGridPages(document, dir.path().toStdString());
    const std::vector<BilevelPage> got = testing::ReadBilevelTiff(delivered.string());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].width, 1728u) << "page " << i + 1;
      EXPECT_TRUE(testing::SamePixels(got[i], expected[i])) << "page " << i + 1;
    }
  }

  QTemporaryDir dir;
  PrivateCupsd cupsd;  // the queue "Fax" into its outbox
};

TEST_F(FaxQueue, AJobWithANumberArrivesAsFaxPagesWithItsDescription) {
  const std::string scan = ScanFile(dir, 2);
  // The shell-style quotes keep the spaces of the number in one option value; -t sets the job
  // title.
  const int job = cupsd.Submit(scan, {"-o", "phone='+49 30 1234'", "-t", "Offer"});
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted);
  EXPECT_EQ(status.state, kCompleted) << status.message;
  // The outbox gets two files per job: job-ID.tif with the pages and job-ID.txt with the
  // description.
  const auto files = cupsd.WaitForDocuments(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "job-" + std::to_string(job) + ".tif");
  EXPECT_EQ(files[1].filename(), "job-" + std::to_string(job) + ".txt");
  ExpectFaxPagesOf(scan, files[0]);
  // The description is key=value lines: the number, root as owner since root submitted, the title
  // and the page count.
  EXPECT_EQ(Contents(files[1]), "number=+49 30 1234\nowner=root\ntitle=Offer\npages=2\n");
}

TEST_F(FaxQueue, AJobsOwnTransportOptionIsIgnored) {
  const std::string elsewhere = ServiceFolder(dir, "elsewhere");
  // Both a job transport option and a default one point at another folder; the queue's own
  // transport must win, and that folder stay empty.
  const int job =
      cupsd.Submit(ScanFile(dir, 1), {"-o", "phone=123", "-o", "fax-transport=outbox:" + elsewhere,
                                      "-o", "fax-transport-default=outbox:" + elsewhere});
  EXPECT_EQ(cupsd.WaitForState(job, kCompleted).state, kCompleted);
  EXPECT_EQ(cupsd.WaitForDocuments(2).size(), 2u);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(FaxQueue, AJobWithoutANumberIsHeldUntilItIsGivenOne) {
  const std::string scan = ScanFile(dir, 1);
  const int job = cupsd.Submit(scan);  // titled "scan.tif": no number there either
  const testing::JobStatus held = cupsd.WaitForState(job, kHeld);
  EXPECT_EQ(held.state, kHeld);
  // The held job's message says why it waits.
  EXPECT_NE(held.message.find("waits for a number"), std::string::npos) << held.message;
  EXPECT_TRUE(cupsd.OutboxFiles().empty());
  ASSERT_TRUE(fs::remove(scan));  // cupsd keeps its own copy

  // Releasing with a number lets the held job finish; the number reaches the description.
  cupsd.Release(job, "030 1234");
  EXPECT_EQ(cupsd.WaitForState(job, kCompleted).state, kCompleted);
  const auto files = cupsd.WaitForDocuments(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(Contents(files[1]).find("number=030 1234\n"), std::string::npos);
}

TEST_F(FaxQueue, AJobTitledWithANumberNeedsNoPhoneWhereTheQueueSaysSo) {
  // The queue default lets the title serve as the number; without it the job would be held as in
  // the test above.
  ASSERT_EQ(QProcess::execute("lpadmin", {"-p", "Fax", "-o", "fax-number-from-title-default=true"}),
            0);
  const int job = cupsd.Submit(ScanFile(dir, 1), {"-t", "030 1234"});
  EXPECT_EQ(cupsd.WaitForState(job, kCompleted).state, kCompleted);
  const auto files = cupsd.WaitForDocuments(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(Contents(files[1]).find("number=030 1234\n"), std::string::npos);
}

TEST_F(FaxQueue, WithoutATransportTheJobIsHeldSayingHowToSetOne) {
  // An empty transport leaves the queue nowhere to send.
  cupsd.SetTransport("");
  const int job = cupsd.Submit(ScanFile(dir, 1), {"-o", "phone=123"});
  const testing::JobStatus held = cupsd.WaitForState(job, kHeld);
  EXPECT_EQ(held.state, kHeld);
  // The message names the lpadmin option to set.
  EXPECT_NE(held.message.find("lpadmin -p QUEUE -o fax-transport-default="), std::string::npos)
      << held.message;
  EXPECT_TRUE(cupsd.OutboxFiles().empty());

  // Once a transport is set, releasing the held job sends it.
  cupsd.SetTransport("outbox:" + cupsd.Outbox().string());
  cupsd.Release(job, "123");
  EXPECT_EQ(cupsd.WaitForState(job, kCompleted).state, kCompleted);
  EXPECT_EQ(cupsd.WaitForDocuments(2).size(), 2u);
}

// One job the queue must end rather than hold: arrange sets the queue up and returns the document,
// phone is the number given, and reasonPart must appear in the job's final message.
struct Refusal {
  const char* label;
  // Prepares the queue and returns the document to send; dir is the test's own.
  std::function<std::string(PrivateCupsd&, const QTemporaryDir& dir)> arrange;
  std::string phone;
  const char* reasonPart;
  bool raw = false;  // printed with "-o raw": cupsd's filters leave it as it is
};
void PrintTo(const Refusal& test, std::ostream* out) { *out << test.label; }

class FaxQueueRefuses : public FaxQueue, public ::testing::WithParamInterface<Refusal> {};

// A refused job ends canceled, not held; it stays in the history with the reason as its message,
// and nothing reaches the outbox.
TEST_P(FaxQueueRefuses, EndsTheJobKeptInTheHistoryWithItsReason) {
  const std::string document = GetParam().arrange(cupsd, dir);
  std::vector<std::string> options = {"-o", "phone=" + GetParam().phone};
  // With raw, cupsd's filters pass the document as it is.
  if (GetParam().raw) options.insert(options.end(), {"-o", "raw"});
  const int job = cupsd.Submit(document, options);
  const testing::JobStatus ended = cupsd.WaitForState(job, kCanceled);
  EXPECT_EQ(ended.state, kCanceled) << ended.message;
  EXPECT_NE(ended.message.find(GetParam().reasonPart), std::string::npos) << ended.message;
  EXPECT_TRUE(cupsd.OutboxFiles().empty());
}

// 0800-FAX holds letters, and the message must quote the letter F; the text note reaches the
// backend raw; the link case points the transport at a symbolic link to the real outbox.
INSTANTIATE_TEST_SUITE_P(
    Jobs, FaxQueueRefuses,
    ::testing::Values(
        Refusal{"LettersInTheNumber",
                [](PrivateCupsd&, const QTemporaryDir& dir) { return ScanFile(dir, 1); },
                "0800-FAX", "\"F\""},
        // The queue's filters make a PDF of a text; sent raw, it reaches the backend as text.
        Refusal{"NotADocument",
                [](PrivateCupsd&, const QTemporaryDir& dir) {
                  const std::string path = dir.filePath("note.txt").toStdString();
                  std::ofstream(path) << "not a fax\n";
                  return path;
                },
                "123", "neither a PDF nor a TIFF", true},
        Refusal{"OutboxThroughALink",
                [](PrivateCupsd& cupsd, const QTemporaryDir& dir) {
                  // The transport names the link, not the outbox itself; the refusal's reason must
                  // mention it and the outbox stay empty.
                  const fs::path link = dir.filePath("link").toStdString();
                  fs::create_directory_symlink(cupsd.Outbox(), link);
                  cupsd.SetTransport("outbox:" + link.string());
                  return ScanFile(dir, 1);
                },
                "123", "link"}),
    [](const auto& test) { return std::string(test.param.label); });

// A local account for jobs that are not root's; made once, left for later runs.
std::string TestUser() {
  const char* name = "tamberlo-fax";
  // Creates a system account with no home and no login shell when it is missing; it is never
  // removed.
  if (getpwnam(name) == nullptr) {
    EXPECT_EQ(QProcess::execute("useradd", {"--system", "--no-create-home", "--shell",
                                            "/usr/sbin/nologin", name}),
              0);
  }
  return name;
}

TEST_F(FaxQueue, TheFilesBelongToTheJobsOwner) {
  const std::string user = TestUser();
  const passwd* account = getpwnam(user.c_str());
  ASSERT_NE(account, nullptr);
  const std::string folder = dir.filePath("users-outbox").toStdString();
  fs::create_directory(folder);
  // The folder belongs to the job's owner, and the transport writes into it.
  ASSERT_EQ(chown(folder.c_str(), account->pw_uid, account->pw_gid), 0);
  cupsd.SetTransport("outbox:" + folder);

  const std::string scan = ScanFile(dir, 1);
  // 0644 makes the scan readable by the submitting user.
  chmod(scan.c_str(), 0644);
  const int job = SubmitAsUser(cupsd, dir, user, scan);
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted);
  ASSERT_EQ(status.state, kCompleted) << status.message;
  // Every file the job left must belong to the user, with mode 0600.
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
    struct stat info {};
    ASSERT_EQ(stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, account->pw_uid) << file.path();
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file.path();
  }
  // owner= names the submitting user, not root.
  EXPECT_NE(Contents(fs::path(folder) / ("job-" + std::to_string(job) + ".txt"))
                .find("owner=" + user + "\n"),
            std::string::npos);
}

TEST_F(FaxQueue, OverTheLoopbackLineTheReceivedFaxIsTheFaxPages) {
  // The loopback transport delivers into a folder of lp's; the received fax is fax-ID.tif.
  const std::string received = ServiceFolder(dir, "received");
  cupsd.SetTransport("loopback:" + received);
  const std::string scan = ScanFile(dir, 3);
  const int job = cupsd.Submit(scan, {"-o", "phone=123"});
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted);
  ASSERT_EQ(status.state, kCompleted) << status.message;
  // The status reports the pages received, and the job's page count matches.
  EXPECT_NE(status.message.find("3 pages received"), std::string::npos) << status.message;
  EXPECT_EQ(status.pages, 3);
  ExpectFaxPagesOf(scan, fs::path(received) / ("fax-" + std::to_string(job) + ".tif"));
}

// Any program may ask for a cover page with the job's own fax-cover-note: one call, one file.
TEST_F(FaxQueue, ACoverNoteOfTheJobIsTheFirstPageOfTheSameFax) {
  const std::string received = ServiceFolder(dir, "received");
  cupsd.SetTransport("loopback:" + received);
  const std::string scan = ScanFile(dir, 2);
  // The quotes keep spaces and parentheses of the cover note in one value.
  const int job =
      cupsd.Submit(scan, {"-o", "phone=123", "-o", "fax-cover-note='Two pages (signed) follow.'"});
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted);
  ASSERT_EQ(status.state, kCompleted) << status.message;
  EXPECT_NE(status.message.find("3 pages received"), std::string::npos) << status.message;
  // Cover and document arrive as one file, not two.
  ASSERT_EQ(std::distance(fs::directory_iterator(received), fs::directory_iterator()), 1);
  const std::vector<BilevelPage> got = testing::ReadBilevelTiff(
      (fs::path(received) / ("fax-" + std::to_string(job) + ".tif")).string());
  const std::vector<BilevelPage> document = testing::FaxGridPages(scan, dir.path().toStdString());
  ASSERT_EQ(got.size(), 3u);
  ASSERT_EQ(document.size(), 2u);
  // The first page is the cover, unlike any document page; pages 2 and 3 are the document's two
  // pages unchanged.
  EXPECT_FALSE(testing::SamePixels(got[0], document[0]));
  EXPECT_TRUE(testing::SamePixels(got[1], document[0]));
  EXPECT_TRUE(testing::SamePixels(got[2], document[1]));
}

// What people print, made with the programs that make it elsewhere, printed by an ordinary
// user: the queue's filters turn it into PDF, and it arrives over the loopback line as fax pages
// with the ink where it was drawn.

// An A4 page: a line of text in an embedded font, a rule 8 pt thick and a filled box.
constexpr const char* kDrawing = R"(%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
%%Pages: 1
%%EndComments
%%Page: 1 1
/NimbusSans-Bold findfont 48 scalefont setfont
72 700 moveto (FAX TEXT LINE) show
8 setlinewidth 72 500 moveto 523 500 lineto stroke
72 200 228 150 rectfill
showpage
%%EOF
)";
const std::vector<testing::ExpectedInk> kDrawingInk = {
    testing::Inked("text", {72, 700, 400, 734}, 0.2),
    testing::Inked("rule", {80, 497, 515, 503}, 0.98),
    testing::Inked("box", {78, 206, 294, 344}, 0.98),
    testing::Blank("between text and rule", {0, 510, 595, 690}),
    testing::Blank("beside the box", {310, 190, 595, 360}),
    testing::Blank("below the box", {0, 20, 595, 190})};

// An A4 page: a line of text and two pictures (1-bit, drawn 200 x 100 pt) side by side.
constexpr const char* kPicturesAndText = R"(%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
%%Pages: 1
%%EndComments
%%Page: 1 1
/NimbusSans-Bold findfont 48 scalefont setfont
72 700 moveto (PICTURES) show
gsave 72 400 translate 200 100 scale 8 4 1 [8 0 0 4 0 0] {<00000000>} image grestore
gsave 330 400 translate 200 100 scale 8 4 1 [8 0 0 4 0 0] {<00000000>} image grestore
showpage
%%EOF
)";

// A portrait picture whose upper third is black; imagetopdf fits it to the page's printable
// area (18 pt margins), centred.
constexpr const char* kPictureDrawing[] = {"-size", "60x90", "xc:white",           "-fill",
                                           "black", "-draw", "rectangle 0 0 59 29"};
// The 60 x 90 picture fits the printable area of 559 x 806 points by its height: 537 x 806, from x
// 29 to 566 and y 18 to 824, so the black upper third runs from about 555 to 824. The checked
// areas stay inside those bounds.
const std::vector<testing::ExpectedInk> kPictureInk = {
    testing::Inked("upper third", {60, 580, 530, 800}, 0.98),
    testing::Blank("lower two thirds", {0, 30, 595, 530})};

// Runs a program and waits up to 60 seconds; true only when it exits normally with code 0, false
// on a timeout, a crash or a failed start.
bool Make(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
         tool.exitCode() == 0;
}

std::string PostScript(const std::string& folder, const char* program) {
  // Writes the program to page.ps in the folder, over any earlier one.
  const std::string path = folder + "/page.ps";
  std::ofstream(path) << program;
  return path;
}

std::string GhostscriptPdf(const std::string& folder, const char* program) {
  const std::string path = folder + "/page.pdf";
  // Ghostscript's pdfwrite device turns the PostScript into page.pdf; -dSAFER restricts file
  // access, and -dBATCH with -dNOPAUSE let gs exit without prompting.
  EXPECT_TRUE(Make("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                          QString::fromStdString("-sOutputFile=" + path),
                          QString::fromStdString(PostScript(folder, program))}));
  return path;
}

std::string Picture(const std::string& folder, const char* name) {
  // The extension of name selects the format convert writes, PNG or JPEG.
  const std::string path = folder + "/" + name;
  QStringList arguments;
  // The drawing arguments come first, then the output path.
  for (const char* argument : kPictureDrawing) arguments << argument;
  EXPECT_TRUE(Make("convert", arguments << QString::fromStdString(path)));
  return path;
}

// make writes one document into the given folder and returns its path; ink lists the areas checked
// on the single fax page.
struct PrintedKind {
  const char* name;
  std::function<std::string(const std::string& folder)> make;
  std::vector<testing::ExpectedInk> ink;
};
void PrintTo(const PrintedKind& kind, std::ostream* out) { *out << kind.name; }

// Each kind is printed by an ordinary user through the whole queue and received over the loopback
// line into that user's folder.
class PrintRoad : public ::testing::TestWithParam<PrintedKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    user = getpwnam(account.Name().c_str());
    ASSERT_NE(user, nullptr);
    // The user passes through the test's folder to its own: the documents and the line's.
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0711), 0);
    // documents is 0755 so others can read what the user made; received is 0700, the user's alone.
    documents = UsersFolder("documents", 0755);
    received = UsersFolder("received", 0700);
    cupsd.SetTransport("loopback:" + received);
  }

  // Creates the folder, gives it to the test user and sets its mode; failures are recorded without
  // ending SetUp.
  std::string UsersFolder(const char* name, mode_t mode) {
    const std::string path = dir.filePath(name).toStdString();
    fs::create_directory(path);
    EXPECT_EQ(chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // Named after the process: ctest runs each case in a process of its own, side by side.
  const testing::TestAccount account{"tprint"};
  QTemporaryDir dir;
  PrivateCupsd cupsd;
  const passwd* user = nullptr;
  std::string documents;
  std::string received;
};

TEST_P(PrintRoad, ArrivesAsFaxPagesWithTheInkWhereItWasDrawn) {
  // make writes the document into the user's documents folder.
  const std::string document = GetParam().make(documents);
  // The document belongs to the user who prints it.
  ASSERT_EQ(chown(document.c_str(), user->pw_uid, user->pw_gid), 0);
  const int job = cupsd.SubmitAs(account.Name(), document, {"-o", "phone=0301234567"});
  // 60 seconds leave room for cupsd's filters to convert the document first.
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted, std::chrono::seconds(60));
  ASSERT_EQ(status.state, kCompleted) << status.message;
  EXPECT_EQ(status.pages, 1);

  const fs::path fax = fs::path(received) / ("fax-" + std::to_string(job) + ".tif");
  struct stat info {};
  // The received fax must exist and belong to the printing user.
  ASSERT_EQ(stat(fax.c_str(), &info), 0) << status.message;
  EXPECT_EQ(info.st_uid, user->pw_uid);
  const std::vector<BilevelPage> pages = testing::ReadBilevelTiff(fax.string());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 1728u);
  // Each expected area's share of black must lie within its bounds.
  for (const testing::ExpectedInk& expected : GetParam().ink) {
    const double share = testing::InkShare(pages[0], expected.area);
    EXPECT_GE(share, expected.least) << expected.what;
    EXPECT_LE(share, expected.most) << expected.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrintRoad,
    ::testing::Values(
        PrintedKind{"GhostscriptPdf",
                    [](const std::string& folder) { return GhostscriptPdf(folder, kDrawing); },
                    kDrawingInk},
        PrintedKind{"PostScript",
                    [](const std::string& folder) { return PostScript(folder, kDrawing); },
                    kDrawingInk},
        PrintedKind{"PlainText",
                    [](const std::string& folder) {
                      const std::string path = folder + "/note.txt";
                      std::ofstream(path) << "HELLO FAX\nThe second line of a plain text.\n";
                      return path;
                    },
                    // texttopdf writes from the printable area's upper left corner.
                    {testing::Inked("first lines", {18, 800, 230, 824}, 0.05),
                     testing::Blank("the rest", {0, 20, 595, 790})}},
        PrintedKind{"Png", [](const std::string& folder) { return Picture(folder, "picture.png"); },
                    kPictureInk},
        PrintedKind{"Jpeg",
                    [](const std::string& folder) { return Picture(folder, "picture.jpg"); },
                    kPictureInk},
        PrintedKind{
            "PdfPageOfPicturesAndText",
            [](const std::string& folder) { return GhostscriptPdf(folder, kPicturesAndText); },
            {testing::Inked("text", {72, 700, 300, 734}, 0.2),
             testing::Inked("left picture", {78, 406, 266, 494}, 0.98),
             testing::Inked("right picture", {336, 406, 524, 494}, 0.98),
             testing::Blank("between the pictures", {276, 410, 322, 490}),
             testing::Blank("between text and pictures", {0, 510, 595, 690}),
             testing::Blank("below the pictures", {0, 20, 595, 390})}}),
    [](const auto& kind) { return std::string(kind.param.name); });
// A drop folder owned by root or by uid 1, open to all with the sticky bit, reached through an
// outbox or loopback transport.
struct SharedFolderCase {
  const char* label;
  const char* transport;
  uid_t folderOwner;  // the folder is shared like /tmp: 1777
};
void PrintTo(const SharedFolderCase& test, std::ostream* out) { *out << test.label; }

class FaxQueueSharedFolder : public FaxQueue,
                             public ::testing::WithParamInterface<SharedFolderCase> {};

// A user's fax into a folder several users share: the files are the user's own, 0600.
TEST_P(FaxQueueSharedFolder, TakesAUsersFaxAsTheUsersOwnFiles) {
  const testing::TestAccount user("tfault");
  const passwd* account = getpwnam(user.Name().c_str());
  ASSERT_NE(account, nullptr);
  const std::string folder = dir.filePath("shared").toStdString();
  fs::create_directory(folder);
  // Owner and group both take folderOwner.
  ASSERT_EQ(chown(folder.c_str(), GetParam().folderOwner, GetParam().folderOwner), 0);
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  // transport is a prefix such as outbox:, completed by the folder path.
  cupsd.SetTransport(std::string(GetParam().transport) + folder);

  const std::string scan = ScanFile(dir, 1);
  chmod(scan.c_str(), 0644);
  const int job = SubmitAsUser(cupsd, dir, user.Name(), scan);
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted, std::chrono::seconds(60));
  ASSERT_EQ(status.state, kCompleted) << status.message;
  int files = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
    struct stat info {};
    // lstat does not follow links, so a symlink in the folder is seen as one and fails S_ISREG.
    ASSERT_EQ(lstat(file.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << file.path();
    EXPECT_EQ(info.st_uid, account->pw_uid) << file.path();
    // 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << file.path();
    ++files;
  }
  // At least one file must have arrived; an empty folder would pass the loop.
  EXPECT_GE(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Folders, FaxQueueSharedFolder,
                         ::testing::Values(SharedFolderCase{"OutboxOfRoot", "outbox:", 0},
                                           SharedFolderCase{"LoopbackOfRoot", "loopback:", 0},
                                           SharedFolderCase{"OutboxOfAnotherUser", "outbox:", 1}),
                         [](const auto& test) { return std::string(test.param.label); });

// The queue in front of a HylaFAX server of the test's own on another loopback port.
class FaxQueueToHylafax : public FaxQueue {
 protected:
  // Skips where CanRunHylafax says no; otherwise starts a private server and points the queue at
  // its port on 127.0.0.1.
  void SetUp() override {
    FaxQueue::SetUp();
    if (!testing::CanRunHylafax()) GTEST_SKIP() << "the HylaFAX daemons need root";
    server = std::make_unique<testing::PrivateHylafax>();
    cupsd.SetTransport("hylafax://127.0.0.1:" + std::to_string(server->Port()));
  }

  // The HylaFAX job id the backend reported on the CUPS job, with the server it is at.
  std::string ReportedId(const testing::JobStatus& status) const {
    // ReadHylafaxJobMessage parses the job's message; the id counts only when the named server is
    // this one's host and port, else the empty string fails the test.
    const std::optional<fax::HylafaxJob> job = fax::ReadHylafaxJobMessage(status.message);
    const fax::HylafaxServer at{"127.0.0.1", server->Port()};
    return job && job->server == at ? job->id : "";
  }

  std::unique_ptr<testing::PrivateHylafax> server;
};

TEST_F(FaxQueueToHylafax, TheJobArrivesWithItsNumberFineAndUnchangedAndItsIdReachesCups) {
  const std::string scan = ScanFile(dir, 2);
  const int job = cupsd.Submit(scan, {"-o", "phone='+49 30 1234'"});
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted);
  ASSERT_EQ(status.state, kCompleted) << status.message;
  const std::string id = ReportedId(status);
  ASSERT_FALSE(id.empty()) << status.message;

  // JobFile maps the queued job's fields; an empty map means the server has no such job.
  const auto queued = server->JobFile(id);
  ASSERT_FALSE(queued.empty()) << "no HylaFAX job " << id;
  EXPECT_EQ(queued.at("number"), "+49 30 1234");
  EXPECT_EQ(queued.at("owner"), "root");
  // 196 is the fine row resolution.
  EXPECT_EQ(queued.at("resolution"), "196");
  // The document the server stored must be the fax pages unchanged.
  ExpectFaxPagesOf(scan, server->JobDocument(id));
}

TEST_F(FaxQueueToHylafax, WhileTheServerIsDownTheJobWaitsAndGoesThroughOnceItRuns) {
  // With the server stopped, the first try meets a closed port.
  server->Stop();
  const int job = cupsd.Submit(ScanFile(dir, 1), {"-o", "phone=123"});
  // Tried, refused by the dead port, and queued again for a later try.
  testing::JobStatus waiting = cupsd.Status(job);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 50 ms, up to 10 seconds, until the backend has left a message.
  while (waiting.message.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting = cupsd.Status(job);
  }
  // The job must be neither completed nor canceled: it waits for another try.
  EXPECT_NE(waiting.state, kCompleted);
  EXPECT_NE(waiting.state, kCanceled);
  EXPECT_FALSE(waiting.message.empty());

  // Once the server runs again, the job must go through within 60 seconds and carry its number.
  server->Start();
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted, std::chrono::seconds(60));
  ASSERT_EQ(status.state, kCompleted) << status.message;
  EXPECT_EQ(server->JobFile(ReportedId(status)).at("number"), "123");
}

TEST_F(FaxQueueToHylafax, AJobTheServerRefusesEndsWithTheServersReply) {
  const std::string user = TestUser();
  // The server refuses this user, so the job ends canceled.
  server->DenyUser(user);
  const std::string scan = ScanFile(dir, 1);
  chmod(scan.c_str(), 0644);
  const int job = SubmitAsUser(cupsd, dir, user, scan);
  const testing::JobStatus ended = cupsd.WaitForState(job, kCanceled);
  EXPECT_EQ(ended.state, kCanceled) << ended.message;
  // The reply, then the note that tells a fax that failed from one its owner canceled.
  EXPECT_EQ(ended.message, fax::NotSentMessage("331 Password required for " + user + "."));
}

// A fax modem on a pseudo-terminal for efax: it answers every AT command with OK, says it does
// fax class 1, and answers a dial command with `dialReply`; a silent one answers nothing.
class FakeModem {
 public:
  // Opens a pseudo-terminal master, unlocks its slave and records the slave's path as the device
  // efax opens.
  FakeModem(std::string dialReply, bool silent)
      : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)),
        dialReply_(std::move(dialReply)),
        silent_(silent) {
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    device_ = ptsname(master_);
    // The backend runs efax as the print service's user for root's jobs.
    const passwd* lp = getpwnam("lp");
    EXPECT_EQ(chown(device_.c_str(), lp->pw_uid, lp->pw_gid), 0);
    // The answering thread starts last, once device_ and the other members are set.
    thread_ = std::thread([this] { Answer(); });
  }
  // stop_ ends the loop within one 100 ms poll; the master is closed only after the thread has
  // joined, so Answer never reads a closed descriptor.
  ~FakeModem() {
    stop_ = true;
    thread_.join();
    close(master_);
  }
  const std::string& Device() const { return device_; }

 private:
  // Collects bytes until a carriage return ends a command and replies to each complete command in
  // turn; bytes after the last return wait for more.
  void Answer() {
    std::string pending;
    while (!stop_) {
      pollfd ready{master_, POLLIN, 0};
      char block[256];
      // The 100 ms timeout rechecks stop_ even while efax sends nothing.
      if (poll(&ready, 1, 100) <= 0 || (ready.revents & POLLIN) == 0) continue;
      const ssize_t got = read(master_, block, sizeof block);
      // A failed or empty read is retried on the next round.
      if (got <= 0) continue;
      pending.append(block, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\r')) != std::string::npos;) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 1);
        // A silent modem reads commands and never answers; lines without AT get no reply either.
        if (silent_ || command.find("AT") == std::string::npos) continue;
        // AT+FCLASS=? is tested first and answers that classes 0 and 1 are supported; a dial such
        // as ATD123 gets dialReply, for example BUSY framed by CR LF; anything else gets OK.
        const std::string reply = command.find("AT+FCLASS=?") != std::string::npos ? "0,1\r\nOK"
                                  : command.find("ATD") != std::string::npos       ? dialReply_
                                                                                   : "OK";
        const std::string line = "\r\n" + reply + "\r\n";
        EXPECT_EQ(write(master_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      }
    }
  }

  int master_;
  std::string dialReply_;
  bool silent_;
  std::string device_;
  // Written by the destructor, read by the thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads printer-state of the queue Fax from CUPS as a number: 3 idle, 4 processing, 5 stopped; 0
// when the queue or the option is missing.
int FaxQueueState() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, "Fax", nullptr);
  const char* state =
      dest != nullptr ? cupsGetOption("printer-state", dest->num_options, dest->options) : nullptr;
  const int value = state != nullptr ? std::atoi(state) : 0;
  cupsFreeDests(1, dest);
  return value;
}

// dialReply answers ATD, silent mutes every reply, queueStops says whether cupsd should stop the
// queue, and reasonPart must appear in the job's message.
struct ModemCase {
  const char* label;
  const char* dialReply;
  bool silent;
  bool queueStops;
  const char* reasonPart;
};
void PrintTo(const ModemCase& test, std::ostream* out) { *out << test.label; }

class FaxQueueToEfax : public FaxQueue, public ::testing::WithParamInterface<ModemCase> {};

// Real efax against the fake modem: the job stays in the queue either way.
TEST_P(FaxQueueToEfax, KeepsTheJobAndTellsWhy) {
  FakeModem modem(GetParam().dialReply, GetParam().silent);
  cupsd.SetTransport("efax:" + modem.Device());
  const int job = cupsd.Submit(ScanFile(dir, 2), {"-o", "phone=123"});
  // 5 is the stopped printer state.
  constexpr int kStopped = 5;
  testing::JobStatus status = cupsd.Status(job);
  // The backend says why before it exits, and cupsd stops the queue only on that exit.
  const auto settled = [&] {
    // Settled once the reason has appeared and, where expected, the queue has stopped; polled
    // every 100 ms for up to 60 seconds.
    return status.message.find(GetParam().reasonPart) != std::string::npos &&
           (!GetParam().queueStops || FaxQueueState() == kStopped);
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!settled() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = cupsd.Status(job);
  }
  EXPECT_NE(status.message.find(GetParam().reasonPart), std::string::npos) << status.message;
  // Either way the job must be neither completed nor canceled.
  EXPECT_NE(status.state, kCompleted);
  EXPECT_NE(status.state, kCanceled);
  // The queue is stopped only in the case that expects it.
  EXPECT_EQ(FaxQueueState() == kStopped, GetParam().queueStops);
}

// A BUSY answer leaves the queue running for another try; a modem that never answers stops the
// queue with "does not respond".
INSTANTIATE_TEST_SUITE_P(
    Modems, FaxQueueToEfax,
    ::testing::Values(ModemCase{"BusyNumberIsTriedAgain", "BUSY", false, false, "busy"},
                      ModemCase{"SilentModemStopsTheQueue", "", true, true, "does not respond"}),
    [](const auto& test) { return std::string(test.param.label); });

// Canceling a job while the backend works on it, as cupsd does: SIGTERM to the backend.

using testing::Alive;

// A page pdftoppm takes many seconds to draw, in a file the job's user may read.
std::string SlowPdf(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("slow.pdf").toStdString();
  std::ofstream(path, std::ios::binary) << testing::ManyTrianglesPdf();
  // 0644 lets the job's user read the file.
  chmod(path.c_str(), 0644);
  return path;
}

// A drop folder shared like /tmp.
std::string SharedFolder(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("shared").toStdString();
  fs::create_directory(path);
  // 01777: anyone may write, and the sticky bit keeps users from removing each other's files.
  chmod(path.c_str(), 01777);
  return path;
}

// program is the child to catch running; arrange returns the transport and may set drop to a
// folder that must be empty after the cancel; document makes the file to send.
struct CancelCase {
  const char* label;
  const char* program;  // the child the backend is running when the job is canceled
  std::function<std::string(const QTemporaryDir& dir, std::string& drop)> arrange;  // transport
  std::function<std::string(const QTemporaryDir& dir)> document;
};
void PrintTo(const CancelCase& test, std::ostream* out) { *out << test.label; }

class FaxQueueCancel : public FaxQueue, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(FaxQueueCancel, EndsTheChildAndLeavesNothingBehind) {
  std::string drop;
  cupsd.SetTransport(GetParam().arrange(dir, drop));
  // A title unique to this process lets WaitForJobProcesses find this job's backend among cases
  // running side by side.
  const std::string title = "tfault-cancel-" + std::to_string(getpid());
  const int job = cupsd.Submit(GetParam().document(dir), {"-o", "phone=123", "-t", title});
  // Waits until the backend and its named child run, and gives the backend's work folder.
  const testing::JobProcesses running = testing::WaitForJobProcesses(title, GetParam().program);
  ASSERT_NE(running.program, 0) << "no " << GetParam().program << " of the backend";
  ASSERT_FALSE(running.workFolder.empty());
  ASSERT_TRUE(fs::exists(running.workFolder));

  // The last argument 0 cancels without purging, so the job stays in the history.
  ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "Fax", job, 0), IPP_STATUS_OK)
      << cupsLastErrorString();
  // Gives the backend up to 20 seconds to exit after cupsd signals it.
  testing::GoneWithin(running.backend, std::chrono::seconds(20));
  EXPECT_FALSE(Alive(running.backend));
  EXPECT_FALSE(Alive(running.program)) << GetParam().program << " outlived the job";
  // The work folder must be removed and the drop folder keep no partial fax.
  EXPECT_FALSE(fs::exists(running.workFolder)) << running.workFolder;
  if (!drop.empty()) {
    EXPECT_TRUE(fs::is_empty(drop));
  }
  EXPECT_EQ(cupsd.WaitForState(job, kCanceled).state, kCanceled);
  // The queue goes on with the next fax.
  const int next = cupsd.Submit(ScanFile(dir, 1), {"-o", "phone=123"});
  // A following job must not be held, so the cancel left the queue usable.
  EXPECT_NE(cupsd.WaitForState(next, kCompleted, std::chrono::seconds(60)).state, kHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FaxQueueCancel,
    ::testing::Values(CancelCase{"LoopbackWhilePdftoppmDraws", "pdftoppm",
                                 [](const QTemporaryDir& dir, std::string& drop) {
                                   drop = SharedFolder(dir);
                                   return "loopback:" + drop;
                                 },
                                 SlowPdf},
                      CancelCase{"OutboxWhilePdftoppmDraws", "pdftoppm",
                                 [](const QTemporaryDir& dir, std::string& drop) {
                                   drop = SharedFolder(dir);
                                   return "outbox:" + drop;
                                 },
                                 SlowPdf}),
    [](const auto& test) { return std::string(test.param.label); });

// efax dialing a modem that never answers: the cancel ends it by pid.
TEST_F(FaxQueue, ACancelEndsEfaxWhileItWaitsForTheModem) {
  // The silent modem keeps efax waiting, so the cancel finds it running.
  FakeModem modem("", true);
  cupsd.SetTransport("efax:" + modem.Device());
  const std::string title = "tfault-efax-" + std::to_string(getpid());
  const int job = cupsd.Submit(ScanFile(dir, 1), {"-o", "phone=123", "-t", title});
  const testing::JobProcesses running = testing::WaitForJobProcesses(title, "efax");
  ASSERT_NE(running.program, 0) << "no efax of the backend";
  ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "Fax", job, 0), IPP_STATUS_OK);
  testing::GoneWithin(running.backend, std::chrono::seconds(20));
  EXPECT_FALSE(Alive(running.backend));
  EXPECT_FALSE(Alive(running.program)) << "efax outlived the job";
  EXPECT_FALSE(fs::exists(running.workFolder)) << running.workFolder;
  EXPECT_EQ(cupsd.WaitForState(job, kCanceled).state, kCanceled);
}

// A HylaFAX server that takes its time over the submission: cupsd cancels the job meanwhile.
class FaxQueueCancelAtHylafax : public FaxQueue {
 protected:
  // Submits, cancels the job while the server holds its answer to JSUBM, and returns the job's
  // message once the backend is done.
  std::string CancelWhileSubmitting(testing::FakeServer& server) {
    // The fake server delays its answer to JSUBM by two seconds, the window in which the cancel
    // arrives.
    server.HoldOn("JSUBM", std::chrono::seconds(2));
    cupsd.SetTransport("hylafax://127.0.0.1:" + std::to_string(server.Port()));
    const int job = cupsd.Submit(ScanFile(dir, 1), {"-o", "phone=123"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms, up to 30 seconds, for JSUBM to reach the server.
    while (server.Received().find("JSUBM") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(server.Received().find("JSUBM"), std::string::npos);
    EXPECT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "Fax", job, 0), IPP_STATUS_OK);
    const auto quit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // QUIT marks the end of the backend's session; up to 15 seconds are allowed for it.
    while (server.Received().find("QUIT") == std::string::npos &&
           std::chrono::steady_clock::now() < quit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the message follows
    const testing::JobStatus status = cupsd.Status(job);
    // The job must end canceled whatever the server answered.
    EXPECT_EQ(status.state, kCanceled);
    return status.message;
  }
};

TEST_F(FaxQueueCancelAtHylafax, AJobTheServerTookIsKilledThere) {
  testing::FakeServer server;
  const std::string message = CancelWhileSubmitting(server);
  // Canceled during submission, the backend must ask the server to kill job 17 right after JSUBM,
  // then quit.
  EXPECT_NE(server.Received().find("\r\nJSUBM\r\nJKILL 17\r\nQUIT\r\n"), std::string::npos)
      << server.Received();
  // The message names the removed job and the server's address and port.
  EXPECT_EQ(message,
            "The fax was canceled; HylaFAX job 17 was removed from the fax server "
            "127.0.0.1:" +
                std::to_string(server.Port()) + ".");
}

TEST_F(FaxQueueCancelAtHylafax, AJobTheServerKeepsIsSaidToBeQueuedThere) {
  // This server answers JKILL with 504, so the job stays queued there and the message must say so.
  testing::FakeServer server(testing::kGreeting, {{"JKILL", "504 Job 17 is being sent.\r\n"}});
  const std::string message = CancelWhileSubmitting(server);
  EXPECT_NE(server.Received().find("JKILL 17"), std::string::npos);
  EXPECT_EQ(message,
            "The fax was canceled, but HylaFAX job 17 is still queued at the fax "
            "server 127.0.0.1:" +
                std::to_string(server.Port()) + ".");
}

}  // namespace
}  // namespace tamberlo

// The open of a file whose path came from outside: a regular file under a
// file server's lease is waited for, as any program's open waits for it.
#include "regularfile.h"
#include "../filetargets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh directory from mkdtemp holding one file with "held" in it; TearDown
// removes the directory and everything in it.
class LeaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "regularfile_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/leased.csv";
        std::ofstream(path_, std::ios::binary) << "held";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
    std::string path_;
};

}  // namespace

TEST_F(LeaseTest, AnOpenWaitsUntilTheLeaseIsGivenBack)
{
    struct Case {
        const char* what;
        int lease;
        int flags;
        const char* write;   // written through the descriptor (nullptr: read it)
        const char* after;   // the file's contents afterwards
    };
    // Each open meets a lease it breaks: a read lease is broken by an open for writing, a write
    // lease by any open. A create without truncation writes "rec" over "held", leaving "recd"; the
    // O_TRUNC case leaves only "t".
    const Case cases[] = {
        {"a read under a write lease", F_WRLCK, O_RDONLY, nullptr, "held"},
        {"a write under a read lease", F_RDLCK, O_RDWR, "new!", "new!"},
        {"a recording's open, which may create", F_RDLCK, O_RDWR | O_CREAT, "rec", "recd"},
        {"a write that truncates", F_RDLCK, O_WRONLY | O_TRUNC, "t", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is reset to "held" before each case, since earlier cases change it.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << "held";
        filetargets::LeaseHolder holder(path_, c.lease);
        // GTEST_SKIP ends the whole test here, not just the current case.
        if (!holder.Holding()) GTEST_SKIP() << "this file system or user gets no lease";
        const int fd = OpenRegularFile(path_.c_str(), c.flags, 0666);
        ASSERT_GE(fd, 0) << "errno " << errno;
        // The holder must report having given its lease back, meaning the open waited for the
        // break.
        EXPECT_TRUE(holder.GaveItBack());
        // The returned descriptor must carry no O_NONBLOCK, so the caller's reads and writes block
        // as usual.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        if (c.write) {
            EXPECT_EQ(write(fd, c.write, strlen(c.write)), static_cast<ssize_t>(strlen(c.write)));
        } else {
            char buf[8] = {};
            EXPECT_EQ(read(fd, buf, sizeof buf), 4);
        }
        close(fd);
        EXPECT_EQ(Contents(), c.after);
    }
}

TEST_F(LeaseTest, ACallerThatAsksNotToWaitIsNotMadeTo)
{
    filetargets::LeaseHolder holder(path_, F_RDLCK);
    if (!holder.Holding()) GTEST_SKIP() << "this file system or user gets no lease";
    // When the caller itself asks for O_NONBLOCK, the open under the lease fails at once with
    // EWOULDBLOCK instead of waiting.
    EXPECT_EQ(OpenRegularFile(path_.c_str(), O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
}

// The main of the Qt widget tests: the QApplication exists while the tests
// run (not while ctest lists them), on the platform the environment names
// (ctest sets QT_QPA_PLATFORM=offscreen).
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace {

class QtApplicationEnvironment : public ::testing::Environment
{
public:
    QtApplicationEnvironment(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    void SetUp() override
    {
        application_ = std::make_unique<QApplication>(argc_, argv_);
        // As the program does: numbers in texts never follow the locale.
        std::setlocale(LC_NUMERIC, "C");
    }

    void TearDown() override { application_.reset(); }

private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> application_;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    static int applicationArgc = 1;
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(applicationArgc, argv));
    return RUN_ALL_TESTS();
}

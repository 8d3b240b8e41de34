#pragma once
// A fixture that runs the real main window against the service stand-in on
// loopback, with a fresh application folder per test and nothing opened in
// a browser.

#include "service-standin/ServiceStandin.h"
#include "support/TestUtils.h"

#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class TForm_Main;

namespace GuiTest {

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stand-in with this seed (empty: the demo workspace); SetUp
    // starts the demo one, a test may restart it with its own.
    void StartStandIn(const std::string& seed = {});
    void StartStandIn(const StandIn::TServiceStandinOptions& options);
    // Remembers the account as a past sign-in would have: the next window
    // signs it in again.
    void RememberAccount(const QString& email, const QString& password);
    // Creates and shows the main window.
    TForm_Main* OpenWindow();
    void CloseWindow();

    // POST /standin/<path> on the stand-in (faults).
    void ServicePost(const std::string& pathAndQuery);
    std::string ServiceState();

    // The window's widget with that object name; fails the test when absent.
    template <class T = QWidget> T* Find(const char* name) const {
        T* widget = FindOrNull<T>(name);
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }
    template <class T = QWidget> T* FindOrNull(const char* name) const;
    QWidget* Window() const;

    std::unique_ptr<StandIn::TServiceStandin> FService;
    // The window searches for previews on ten ports from here, never on the real ones.
    int FPreviewFirstPort = 0;
    std::unique_ptr<TForm_Main> FWindow;
    QStringList FOpened; // addresses and programs the window asked the system to open
};

template <class T> T* TWindowTest::FindOrNull(const char* name) const {
    QWidget* window = Window();
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Points the service model at the stand-in.
void UseService(const StandIn::TServiceStandin& service);

// Writes the widget as PNG at scale 1 and 2 into the screenshot folder.
void SaveScreenshot(QWidget* widget, const QString& name);

// Loads the built-in language of that key for the rest of the test.
void UseLanguage(const char* key);

// A fixture run once in each built-in language (INSTANTIATE_IN_EACH_LANGUAGE),
// the language loaded before the test starts.
template <class TFixture>
class TInEachLanguage : public TFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TFixture::SetUp();
        UseLanguage(this->GetParam());
    }
};

// A screenshot's name in the loaded language: English ones keep their plain names.
QString Named(const QString& name);

} // namespace GuiTest

#define INSTANTIATE_IN_EACH_LANGUAGE(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Languages, Suite, ::testing::Values("en-US", "zh-CN", "zh-TW", "ja-JP"),              \
                             [](const auto& info) { return std::string(info.param).replace(2, 1, "_"); })

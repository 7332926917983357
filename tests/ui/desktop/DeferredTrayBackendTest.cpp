/*
 * Tests CDeferredTrayBackend, which takes tray calls before any real backend exists and builds one
 * through the factory given to its constructor only on Attach or on a call that needs the desktop.
 * The fixture's factory counts how many backends it made in made and keeps a pointer to the
 * FakeTrayBackend it built in fake, so tests can read the state handed over. Once attached, calls
 * go straight to that backend and a second Attach builds nothing.
 */
#include "ui/desktop/DeferredTrayBackend.h"

#include "tests/ui/support/FakeTrayBackend.h"
#include "tests/ui/support/SkinTestSupport.h"

#include <QPixmap>

#include <gtest/gtest.h>

using ui_testing::FakeTrayBackend;

namespace
{

class DeferredTrayBackendTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { skin_test::EnsureApplication(); }

    // The factory runs only when the deferred backend attaches; fake stays null until then, so
    // tests read it only after an attach.
    CDeferredTrayBackend deferred { [this] {
        ++made;
        auto backend = std::make_unique<FakeTrayBackend>();
        backend->available = true;
        fake = backend.get();
        return backend;
    } };
    FakeTrayBackend* fake = nullptr;
    int made = 0;
};

QIcon Icon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

} // namespace

TEST_F(DeferredTrayBackendTest, TheIconsStateWaitsForTheAttachAndIsHandedOverWhole)
{
    int clicks = 0;
    ITrayBackend::Handlers handlers;
    handlers.activated = [&] { ++clicks; };
    deferred.SetHandlers(handlers);
    deferred.SetIcon(Icon());
    deferred.SetToolTip(QStringLiteral("first"));
    deferred.Show();
    // The second tooltip replaces the first, so the attach must pass on only the latest state.
    deferred.SetToolTip(QStringLiteral("Kavri? Lune!"));
    EXPECT_EQ(made, 0) << "the desktop is not reached before the attach";

    deferred.Attach();
    ASSERT_EQ(made, 1);
    EXPECT_TRUE(fake->visible);
    EXPECT_FALSE(fake->icon.isNull());
    EXPECT_EQ(fake->toolTip, QStringLiteral("Kavri? Lune!"));
    // The fake's click must reach handlers that were set before the backend existed.
    fake->Click();
    EXPECT_EQ(clicks, 1);

    // From then on straight through; a second attach changes nothing.
    deferred.Hide();
    EXPECT_FALSE(fake->visible);
    deferred.Attach();
    EXPECT_EQ(made, 1);
}

TEST_F(DeferredTrayBackendTest, AnIconRemovedBeforeTheAttachIsNeverShown)
{
    deferred.SetIcon(Icon());
    deferred.Show();
    deferred.Hide();
    deferred.Attach();
    // The show followed by a hide leaves the created backend hidden.
    EXPECT_FALSE(fake->visible);
}

TEST_F(DeferredTrayBackendTest, WhatOnlyTheDesktopCanAnswerOrShowAttachesAtOnce)
{
    // Asking whether a tray is available needs the real backend, so the call builds it at once:
    // made becomes 1 with no Attach.
    EXPECT_TRUE(deferred.IsAvailable());
    EXPECT_EQ(made, 1);

    // This factory sets no availability and counts nothing; the test only needs a backend that
    // records messages.
    CDeferredTrayBackend balloon([this] {
        auto backend = std::make_unique<FakeTrayBackend>();
        fake = backend.get();
        return backend;
    });
    balloon.Show();
    // A message can only be shown on the desktop, so this call attaches and passes it on, along
    // with the earlier Show.
    balloon.ShowMessage(QStringLiteral("Kavrilune"), QStringLiteral("news"), 3000);
    ASSERT_TRUE(balloon.IsAttached());
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text, QStringLiteral("news"));
    EXPECT_TRUE(fake->visible);
}

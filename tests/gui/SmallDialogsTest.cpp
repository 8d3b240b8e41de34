// The small dialogs of the main view: the team list, the preview choice
// list, the preview help and the upload-success box, each opened over the
// real window as the main view opens it, with the teams loaded from the
// service stand-in.
#include "gui/GuiTestSupport.h"

#include "Language/LanguageManager.h"

#include "Model/Pagora.h"
#include "Views/CheckList.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Overlay.h"
#include "Views/PreviewHelp.h"
#include "Views/SelectTeam.h"
#include "Views/UploadSuccess.h"
#include "Views/VYControls.h"
#include "Views/VyImage.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <optional>

using GuiTest::SaveScreenshot;
using GuiTest::TWindowTest;
using TestUtils::WaitUntil;

namespace {

// White is the look of a plain row, and Grey that of the selected or hovered row, as the tests
// below expect.
const QColor White{0xFF, 0xFF, 0xFF};
const QColor Grey{0xF2, 0xF2, 0xF2};
// Both names are too wide for a row and are used to check eliding.
const QString LongName = QStringLiteral("Product design and user research for the spring campaign 2027");
const QString ChineseName = QString::fromUtf8("产品设计与用户研究团队（上海办公室）二零二七年春季活动");

// Quotes text as a JSON string; backslashes are escaped before quotes, since escaping quotes first
// would let the second step double the backslash just added. For example, a"b becomes "a\"b".
QString JsonText(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return '"' + escaped + '"';
}

// A stand-in workspace whose one user (token "token-many") belongs to these teams, ids "t1", "t2", ...
std::string TeamsSeed(const QStringList& names) {
    // Team i gets the ID "t{i+1}" and is both listed in the workspace and joined by the user; for
    // {"A","B"} the user's teams are ["t1","t2"]. defaultTeamID is "t1" whatever the list holds.
    QStringList teams;
    QStringList ids;
    for (int i = 0; i < names.size(); ++i) {
        const QString id = JsonText(QStringLiteral("t%1").arg(i + 1));
        teams.append(QStringLiteral("{\"id\": %1, \"name\": %2}").arg(id, JsonText(names[i])));
        ids.append(id);
    }
    const QString seed = QStringLiteral(R"({"users": [{"id": 1, "email": "many@example.com", "password": "pw",
        "token": "token-many", "defaultTeamID": "t1", "teams": [%1]}], "teams": [%2], "apps": [], "prototypes": {}})")
                             .arg(ids.join(','), teams.join(','));
    return seed.toStdString();
}

// Gives "Team 1" up to "Team count", e.g. 3 gives Team 1, Team 2, Team 3; zero or less gives an
// empty list.
QStringList NumberedTeams(int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("Team %1").arg(i));
    return names;
}

TPreviewInfo Preview(const QString& name, qint32 port, const QString& pid) {
    TPreviewInfo preview;
    preview.FilaName = name;
    preview.URL = QStringLiteral("http://127.0.0.1:%1").arg(port);
    preview.Port = port;
    preview.PID = pid;
    return preview;
}

// Fakes the pointer entering at (2,2) inside the widget, with the matching global position, or
// leaving it, without moving a real pointer.
void Hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// A null point stands for the centre, so QPoint(0,0), which is null, is clicked at the centre and
// never at the corner.
void Click(QWidget* widget, QPoint pos = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

class SmallDialogs : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        // Dialogs are only opened once the login frame is there and no busy indicator covers the
        // window.
        ASSERT_TRUE(WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
    }

    // Signs the model in with the stand-in's token and loads the user's teams.
    void LoadTeams(const QString& token) {
        PagoraModel().SetToken(token);
        bool done = false;
        // Both the success and the failure callback end the wait, so a failed load does not hang;
        // the next check then catches it through an empty team list.
        PagoraModel().LoadTeams([&](const QList<TTeam>&) { done = true; }, [&](const QString&) { done = true; });
        ASSERT_TRUE(WaitUntil([&] { return done; }));
        ASSERT_FALSE(PagoraModel().TeamList().isEmpty());
    }
    void LoadTeams(const QStringList& names) {
        StartStandIn(TeamsSeed(names));
        LoadTeams(QStringLiteral("token-many"));
    }

    // Opens the view over the whole window, as the main view does; the rows are laid out.
    template <class TView> TView* Open() {
        // The view goes on the alert parent as in the main view, and FView becomes null once a
        // callback deletes it. EXPECT is used because an ASSERT cannot return a value; a view
        // without a list box, or with no rows, passes the wait at once.
        auto* view = new TView(ViewManager().AlertParent());
        AttachOverlay(view, ViewManager().AlertParent());
        FView = view;
        auto* list = view->template findChild<TVyListBox*>();
        EXPECT_TRUE(WaitUntil([&] { return !list || Rows(list).isEmpty() || Rows(list).last()->isVisible(); }));
        return view;
    }

    // qobject_cast gives null for any row widget that is not a TItem.
    template <class TItem = TChoiceListItem> static QList<TItem*> Rows(TVyListBox* list) {
        QList<TItem*> rows;
        for (int i = 0; i < list->count(); ++i)
            rows.append(qobject_cast<TItem*>(list->itemWidget(list->item(i))));
        return rows;
    }

    // The name is used as it is; callers that want one file per language wrap it in
    // GuiTest::Named.
    void Shoot(const QString& name) {
        // A changed list resizes its box one layout pass after another, up the chain of parents.
        for (QWidget* widget = Window()->findChild<TVyListBox*>(); widget; widget = widget->parentWidget())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        SaveScreenshot(Window(), name);
    }

    QPointer<QWidget> FView;
};

// ---------------------------------------------------------------- team list

class TeamList : public SmallDialogs {
protected:
    // Both callbacks delete the view as the main view does, after recording the chosen team or
    // counting the close.
    TFrame_SelectTeam* OpenTeams() {
        auto* view = Open<TFrame_SelectTeam>();
        view->SetOnSelectTeamProc([this, view](const TTeam& team) {
            FChosen = team;
            delete view; // as the main view does
        });
        view->SetOnCloseProc([this, view] {
            ++FCloses;
            delete view;
        });
        return view;
    }
    QList<TTeamListItem*> TeamRows() const { return Rows<TTeamListItem>(Find<TVyListBox>("Lst_Team")); }

    std::optional<TTeam> FChosen;
    int FCloses = 0;
};

TEST_F(TeamList, RowsAreIndentedOnlyWhenTheListScrolls) {
    struct Case {
        int teams;
        int indent;
        bool scrolls;
    };
    for (const Case& c : {Case{8, 0, false}, Case{9, 10, true}}) {
        SCOPED_TRACE(c.teams);
        LoadTeams(NumberedTeams(c.teams));
        OpenTeams();
        const QList<TTeamListItem*> rows = TeamRows();
        ASSERT_EQ(rows.size(), c.teams);
        for (TTeamListItem* row : rows)
            EXPECT_EQ(row->Background()->x(), c.indent) << row->TeamInfo().Name.toStdString();
        EXPECT_EQ(Find<TVyListBox>("Lst_Team")->verticalScrollBar()->maximum() > 0, c.scrolls);
        delete FView;
    }
}

// The "token-demo" user has two teams, in this order; making the second one current selects its
// row and gives it the grey background.
TEST_F(TeamList, ShowsTheModelsTeamsInOrderWithTheCurrentOneSelected) {
    LoadTeams(QStringLiteral("token-demo"));
    PagoraModel().CurrentTeam = PagoraModel().TeamList().at(1);
    OpenTeams();
    const QList<TTeamListItem*> rows = TeamRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->Label()->text(), "Design team");
    EXPECT_EQ(rows[1]->Label()->text(), "Second team");
    EXPECT_FALSE(rows[0]->IsSelected());
    EXPECT_TRUE(rows[1]->IsSelected());
    EXPECT_EQ(rows[0]->BackgroundColor(), White);
    EXPECT_EQ(rows[1]->BackgroundColor(), Grey);
}

// Row 1 is current: hovering row 0 turns it grey and leaving turns it white again, while the
// selected row 1 stays grey both ways.
TEST_F(TeamList, OnlyUnselectedRowsTurnGreyWhileHovered) {
    LoadTeams(QStringLiteral("token-demo"));
    PagoraModel().CurrentTeam = PagoraModel().TeamList().at(1);
    OpenTeams();
    const QList<TTeamListItem*> rows = TeamRows();
    ASSERT_EQ(rows.size(), 2);
    struct Case {
        int row;
        QColor hovered;
        QColor left;
    };
    for (const Case& c : {Case{0, Grey, White}, Case{1, Grey, Grey}}) {
        SCOPED_TRACE(c.row);
        Hover(rows[c.row], true);
        EXPECT_EQ(rows[c.row]->BackgroundColor(), c.hovered);
        EXPECT_EQ(rows[1 - c.row]->BackgroundColor(), c.row == 0 ? Grey : White) << "the other row keeps its look";
        Hover(rows[c.row], false);
        EXPECT_EQ(rows[c.row]->BackgroundColor(), c.left);
    }
}

// The callback may destroy the list: it comes after the click has been handled.
TEST_F(TeamList, ChoosingATeamCallsBackWithItAlsoForTheCurrentTeam) {
    // Row 1 is the current team, so this also checks that choosing the current team still calls
    // back. The callback deletes the view, and the model's current team stays "team-2".
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        LoadTeams(QStringLiteral("token-demo"));
        PagoraModel().CurrentTeam = PagoraModel().TeamList().at(1);
        FChosen.reset();
        OpenTeams();
        Click(TeamRows().at(row));
        ASSERT_TRUE(WaitUntil([&] { return FChosen.has_value(); }));
        EXPECT_EQ(FChosen->ID, PagoraModel().TeamList().at(row).ID);
        EXPECT_EQ(FChosen->Name, PagoraModel().TeamList().at(row).Name);
        EXPECT_TRUE(FView.isNull());
        EXPECT_EQ(PagoraModel().CurrentTeam.ID, "team-2") << "the list itself changes nothing";
        EXPECT_EQ(FCloses, 0);
    }
}

TEST_F(TeamList, AClickOnTheMaskClosesWithoutChoosing) {
    LoadTeams(QStringLiteral("token-demo"));
    OpenTeams();
    // The point (4,4) lies on the mask outside the list box; the close callback both counts and
    // deletes the view.
    Click(Find("Rect_Mask"), QPoint(4, 4));
    ASSERT_TRUE(WaitUntil([&] { return FCloses == 1; }));
    EXPECT_FALSE(FChosen.has_value());
    EXPECT_TRUE(FView.isNull());
}

TEST_F(TeamList, AClickOnTheListBoxOutsideTheRowsDoesNotClose) {
    LoadTeams(QStringLiteral("token-demo"));
    TFrame_SelectTeam* view = OpenTeams();
    // The new close callback does not delete the view, so the padding clicks that follow stay on a
    // live view.
    view->SetOnCloseProc([this] { ++FCloses; }); // the view stays, so every close counts
    auto* list = Find<TVyListBox>("Lst_Team");
    Click(list, QPoint(list->width() / 2, 2)); // the white padding above the first row
    Click(list, QPoint(list->width() / 2, list->height() - 2));
    // Any close would have been due before the one of this later mask click.
    Click(Find("Rect_Mask"), QPoint(4, 4));
    ASSERT_TRUE(WaitUntil([&] { return FCloses > 0; }));
    // Events are handled in order, so a count of exactly 1 shows that only the mask click closed
    // the list.
    EXPECT_EQ(FCloses, 1);
    EXPECT_FALSE(FChosen.has_value());
}

// Only the long Latin and the Chinese names end in an ellipsis and carry the full name as tooltip;
// every label's text fits its contents width, and without the ellipsis it is a prefix of the name.
TEST_F(TeamList, LongNamesAreElidedWithTheFullNameAsTooltip) {
    const QStringList names{QStringLiteral("Design"), LongName, ChineseName};
    LoadTeams(names);
    OpenTeams();
    const QList<TTeamListItem*> rows = TeamRows();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QLabel* label = rows[i]->Label();
        const bool long_ = i > 0;
        EXPECT_EQ(label->text().endsWith(QChar(0x2026)), long_) << label->text().toStdString();
        EXPECT_EQ(rows[i]->toolTip(), long_ ? names[i] : QString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
        EXPECT_TRUE(names[i].startsWith(label->text().chopped(long_ ? 1 : 0)));
    }
}

// ---------------------------------------------------------------- preview choice list

class PreviewList : public SmallDialogs {
protected:
    // The wait comes after ShowList since the rows only exist then; the select callback saves the
    // model's current port so a test can see what it was while the callback ran.
    TFrame_CheckList* OpenPreviews(const QList<TPreviewInfo>& previews) {
        auto* view = Open<TFrame_CheckList>();
        view->ShowList(previews);
        EXPECT_TRUE(WaitUntil([&] { return PreviewRows().last()->isVisible(); }));
        view->SetOnSelectPreview([this, view](const TPreviewInfo& preview) {
            FChosen = preview;
            FCurrentPortInCallback = PagoraModel().CurrentPreview.Port;
            delete view;
        });
        view->SetOnCloseProc([this] { ++FCloses; });
        return view;
    }
    QList<TCheckListItem*> PreviewRows() const { return Rows<TCheckListItem>(Find<TVyListBox>("Lst_Check")); }

    std::optional<TPreviewInfo> FChosen;
    qint32 FCurrentPortInCallback = 0;
    int FCloses = 0;
};

// Only row 1 shares the current preview's port, 32768, and it is the only row selected, though its
// name and PID differ.
TEST_F(PreviewList, RecognisesTheCurrentPreviewByItsPortOnly) {
    PagoraModel().CurrentPreview = Preview("Shop", 32768, "100");
    OpenPreviews({Preview("Shop", 32767, "100"), Preview("Renamed shop", 32768, "200"), Preview("Blog", 32769, "")});
    const QList<TCheckListItem*> rows = PreviewRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->Label()->text(), "Shop");
    EXPECT_FALSE(rows[0]->IsSelected()) << "same name and process, other port";
    EXPECT_TRUE(rows[1]->IsSelected()) << "same port, other name and process";
    EXPECT_FALSE(rows[2]->IsSelected());
    EXPECT_EQ(rows[1]->BackgroundColor(), Grey);
}

// Right after the click the model's current preview is already the chosen one, and the port saved
// in the callback is 32769 too, so the model is updated before the callback runs.
TEST_F(PreviewList, TheChoiceIsTheCurrentPreviewBeforeTheCallback) {
    PagoraModel().CurrentPreview = Preview("Shop", 32767, "100");
    OpenPreviews({Preview("Shop", 32767, "100"), Preview("Blog", 32769, "300")});
    Click(PreviewRows().at(1));
    EXPECT_EQ(PagoraModel().CurrentPreview.Port, 32769) << "at once";
    EXPECT_EQ(PagoraModel().CurrentPreview.FilaName, "Blog");
    ASSERT_TRUE(WaitUntil([&] { return FChosen.has_value(); }));
    EXPECT_EQ(FChosen->Port, 32769);
    EXPECT_EQ(FChosen->PID, "300");
    EXPECT_EQ(FCurrentPortInCallback, 32769);
    EXPECT_TRUE(FView.isNull());
}

// The mask, the top bar and Escape all leave the list open; only a row click ends it, with no
// close callback.
TEST_F(PreviewList, CannotBeClosedWithoutChoosing) {
    OpenPreviews({Preview("Shop", 32767, "100"), Preview("Blog", 32769, "300")});
    Click(Find("Rect_Mask"), QPoint(4, 4));
    Click(Find("Rect_Top"), QPoint(4, 4));
    QTest::keyClick(Find("Lst_Check"), Qt::Key_Escape);
    ASSERT_FALSE(FView.isNull());
    // Anything the clicks above set off was due before this choice's callback.
    Click(PreviewRows().at(0));
    ASSERT_TRUE(WaitUntil([&] { return FChosen.has_value(); }));
    EXPECT_EQ(FCloses, 0);
    EXPECT_EQ(FChosen->Port, 32767);
}

// ---------------------------------------------------------------- preview help and upload success

TEST_F(SmallDialogs, PreviewHelpClosesOnOKAndOnTheMaskButNotOnTheBox) {
    // The clicks on the hint rectangle and the centre label must not close the help; a count of
    // exactly 1 shows that only the click on the target did. An empty pos means the target's
    // centre.
    struct Case {
        const char* target;
        QPoint pos;
    };
    for (const Case& c : {Case{"Lab_OK", {}}, Case{"Rect_Mask", {4, 4}}}) {
        SCOPED_TRACE(c.target);
        auto* view = Open<TFrame_PreviewHelp>();
        int closes = 0;
        view->SetOnCloseProc([&closes] { ++closes; }); // the view stays, so every close counts
        Click(Find("Rect_Hint"), QPoint(4, 4));
        Click(Find("Lab_Center"));
        Click(Find(c.target), c.pos);
        ASSERT_TRUE(WaitUntil([&] { return closes > 0; }));
        EXPECT_EQ(closes, 1);
        delete view;
    }
}

// Clicking the mask first does nothing; the click on the target runs only its own callback, which
// deletes the view, so each round waits for FView to be null.
TEST_F(SmallDialogs, UploadSuccessCallsTheCallbackOfWhatWasClicked) {
    struct Case {
        const char* target;
        int closes;
        int views;
    };
    for (const Case& c : {Case{"Img_UploadSucceedClose", 1, 0}, Case{"Lab_ViewProject", 0, 1}}) {
        SCOPED_TRACE(c.target);
        auto* view = Open<TFrame_UploadSuccess>();
        int closes = 0;
        int views = 0;
        view->SetOnCloseProc([&closes, view] {
            ++closes;
            delete view;
        });
        view->SetOnViewProjectProc([&views, view] {
            ++views;
            delete view;
        });
        Click(Find("Rect_Mask"), QPoint(4, 4)); // no effect: only the close image closes
        Click(Find(c.target));
        ASSERT_TRUE(WaitUntil([&] { return FView.isNull(); }));
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(views, c.views);
    }
}

// ---------------------------------------------------------------- screenshots

using SmallDialogsInLanguage = GuiTest::TInEachLanguage<SmallDialogs>;

// Shoots in each language: a team list with the Chinese row hovered and the first team current,
// twelve teams with the third current, a preview list of four with Shop current, then the same
// view refilled through ShowList with twelve, then the help and the success box.
TEST_P(SmallDialogsInLanguage, Screenshots) {
    LoadTeams(QStringList{QStringLiteral("Design team"), LongName, ChineseName, QStringLiteral("Marketing")});
    PagoraModel().CurrentTeam = PagoraModel().TeamList().at(0);
    Open<TFrame_SelectTeam>();
    Hover(Rows(Find<TVyListBox>("Lst_Team")).at(2), true);
    Shoot(GuiTest::Named("dialog-team-list"));
    delete FView;

    LoadTeams(NumberedTeams(12));
    PagoraModel().CurrentTeam = PagoraModel().TeamList().at(2);
    Open<TFrame_SelectTeam>();
    Shoot(GuiTest::Named("dialog-team-list-12"));
    delete FView;

    PagoraModel().CurrentPreview = Preview("Shop", 32768, "");
    auto* previews = Open<TFrame_CheckList>();
    previews->ShowList({Preview("Checkout flow", 32767, ""), Preview("Shop", 32768, ""), Preview(LongName, 32769, ""),
                        Preview(ChineseName, 32770, "")});
    Shoot(GuiTest::Named("dialog-preview-list"));
    QList<TPreviewInfo> many;
    for (int i = 0; i < 12; ++i)
        many.append(Preview(QStringLiteral("Prototype %1").arg(i + 1), 32767 + i, ""));
    previews->ShowList(many);
    Shoot(GuiTest::Named("dialog-preview-list-12"));
    delete FView;

    Open<TFrame_PreviewHelp>();
    Shoot(GuiTest::Named("dialog-preview-help"));
    delete FView;

    Open<TFrame_UploadSuccess>();
    Shoot(GuiTest::Named("dialog-upload-success"));
    delete FView;
}

// Runs the Screenshots test once for each built-in language.
INSTANTIATE_IN_EACH_LANGUAGE(SmallDialogsInLanguage);

} // namespace

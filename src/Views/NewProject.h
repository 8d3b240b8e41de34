#pragma once
// The new-project dialog: a name and the folder it goes into, over a dim
// mask. OK creates the project on the service, puts it into the model's
// tree and makes it current; the dialog closes with the result "OK", or
// with "None" when closed without creating. A failure shows the error
// overlay and the dialog stays.

#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class TVylabel;

namespace Ui {
class TFrame_NewProject;
}

namespace NewDialogs {

inline const QString ResultOK = QStringLiteral("OK");
inline const QString ResultNone = QStringLiteral("None");
// The focus goes to the edit this much after opening; the close buttons
// report this much after their click.
constexpr int DelayMs = 10;

// OK can be clicked exactly while the name is not empty; it shows so.
void SetOkEnabled(TVylabel* ok, bool enabled);
// What the name edit holds without blanks and control characters at the ends.
QString TrimmedText(const QLineEdit* edit);

// One creation request at a time, with the busy indicator over the dialog.
// `created` runs with the new ID while the dialog lives and ends by hiding
// the indicator; a failure hides it, shows the service's message and leaves
// the dialog open.
class TCreation {
public:
    using TRequest = std::function<void(std::function<void(const QString& id)> onSuccess,
                                        std::function<void(const QString& message)> onFailure)>;
    void Start(QObject* dialog, const TRequest& request, std::function<void(const QString& id)> created);

private:
    // Shared with the request's callbacks, which may outlive the dialog.
    std::shared_ptr<bool> FRunning = std::make_shared<bool>(false);
};

} // namespace NewDialogs

class TFrame_NewProject : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_NewProject(QWidget* owner);
    ~TFrame_NewProject() override;

    // The folder that receives the project; empty for the top level.
    const QString& ParentID() const { return FParent; }
    void SetParentID(const QString& value) { FParent = value; }
    const QString& Path() const { return FPath; }
    // Shown below the name: where the project goes.
    void SetPath(const QString& value);
    void SetCloseProc(std::function<void(const QString&)> proc) { FCloseProc = std::move(proc); }

private:
    void SetTexts();
    void Edt_AccountChangeTracking();
    void Lab_OkClick();
    void Lab_CancelClick();
    void Img_NewCloseClick();
    void ProjectCreated(const QString& id, const QString& name);

    std::unique_ptr<Ui::TFrame_NewProject> FUi;
    std::function<void(const QString&)> FCloseProc;
    QString FPath;
    QString FParent;
    NewDialogs::TCreation FCreation;
};

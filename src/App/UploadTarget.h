#pragma once
// Where pagora-upload uploads to: signs in (with the account given, else the
// remembered one), then settles the team, the app and the prototype as the
// options say or as chosen last, creates a prototype where needed and saves
// the choices for the next run. With --list it prints them instead.

#include "App/UploadOptions.h"

#include <QObject>
#include <functional>

class TUploadOutput;

class TUploadTarget : public QObject {
public:
    using TOnFailed = std::function<void(const QString& AMessage)>;

    // The options and the output must outlive the target.
    TUploadTarget(const TUploadOptions& AOptions, TUploadOutput& AOutput, QObject* AOwner);

    // Exactly one of the three is called, on the UI thread, as long as the
    // target lives: AOnReady when the model's current prototype is the one
    // to upload into, AOnListed when --list has printed, AOnFailed with the
    // text to show.
    void Settle(std::function<void()> AOnReady, std::function<void()> AOnListed, TOnFailed AOnFailed);

private:
    void SignIn();
    void LoadTeams();
    void LoadProjects();
    void LoadPrototypes();
    void ChoosePrototype();
    void CreatePrototype(const QString& AName);
    void Ready();
    void Listed();
    void Fail(const QString& AMessage);

    const TUploadOptions& FOptions;
    TUploadOutput& FOutput;
    std::function<void()> FOnReady;
    std::function<void()> FOnListed;
    TOnFailed FOnFailed;
};

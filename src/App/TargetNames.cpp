/*
 * Turns a user's text into a pointer to a team, app or prototype, or into the message to print.
 * Each lookup builds a list of TCandidate entries and asks Choose, which tries an exact ID, then
 * an exact name, then a name ignoring case. FindApp first lets the model look the whole text up as
 * an ID. Otherwise WalkPath splits the text on "/" and calls Choose once per level, going down
 * through the AppSets of each chosen app set.
 */
#include "App/TargetNames.h"

#include "Model/Pagora.h"

#include <QStringList>

namespace {

struct TCandidate {
    QString ID;
    QString Name;
    bool IsAppSet = false;
};

// Quotes the name and marks an app set with a slash inside the quotes: an app set Web shows as
// "Web/".
QString Shown(const TCandidate& ACandidate) {
    return QLatin1Char('"') + ACandidate.Name + (ACandidate.IsAppSet ? QStringLiteral("/\"") : QStringLiteral("\""));
}

// Indices of all candidates whose name equals AText under ACase, in list order.
QList<qsizetype> Matching(const QList<TCandidate>& ACandidates, const QString& AText, Qt::CaseSensitivity ACase) {
    QList<qsizetype> found;
    for (qsizetype i = 0; i < ACandidates.size(); ++i)
        if (ACandidates[i].Name.compare(AText, ACase) == 0)
            found << i;
    return found;
}

// The index of the candidate AText names, or the failure's text. AWhat is
// what is looked for ("team"), AWhere where (" in the app \"Shop\"").
std::variant<qsizetype, QString> Choose(const QList<TCandidate>& ACandidates, const QString& AText,
                                        const QString& AWhat, const QString& AWhere) {
    // An ID match wins before any name is compared.
    for (qsizetype i = 0; i < ACandidates.size(); ++i)
        if (ACandidates[i].ID == AText)
            return i;
    // Ignoring case is tried only when no name matches exactly: with "Web" and "WEB", "Web" picks
    // the first, while "web" matches both and is ambiguous.
    QList<qsizetype> found = Matching(ACandidates, AText, Qt::CaseSensitive);
    if (found.isEmpty())
        found = Matching(ACandidates, AText, Qt::CaseInsensitive);
    if (found.size() == 1)
        return found.first();
    QStringList names;
    // No match lists every candidate of this level, or says there are none when the level is
    // empty.
    if (found.isEmpty()) {
        for (const TCandidate& candidate : ACandidates)
            names << Shown(candidate);
        return QStringLiteral("There is no %1 \"%2\"%3. ").arg(AWhat, AText, AWhere) +
               (names.isEmpty() ? QStringLiteral("There are none.")
                                : QStringLiteral("There are: %1.").arg(names.join(QStringLiteral(", "))));
    }
    // Several matches list only those, each with its ID, since only the ID tells them apart.
    for (const qsizetype i : found)
        names << Shown(ACandidates[i]) + QStringLiteral(" (ID %1)").arg(ACandidates[i].ID);
    return QStringLiteral("\"%1\" names several%2: %3. Give the ID instead.")
        .arg(AText, AWhere, names.join(QStringLiteral(", ")));
}

QList<TCandidate> Candidates(const TProjectList& AProjects) {
    QList<TCandidate> candidates;
    for (const auto& project : AProjects)
        candidates << TCandidate{project->ID, project->Name, project->IsAppSet};
    return candidates;
}

QString AppSetPlace(const QStringList& APath, const QString& ATeam) {
    return APath.isEmpty() ? QStringLiteral(" at the top level of the team \"%1\"").arg(ATeam)
                           : QStringLiteral(" in \"%1\"").arg(APath.join(QLatin1Char('/')));
}

// The path through the app sets, one name (or ID) a step.
TNamed<TPagoraLvProject> WalkPath(TPagoraModel& AModel, const QString& AText) {
    const TProjectList* level = &AModel.ProjectList();
    QStringList walked;
    // Empty pieces are dropped, so "Design//Web/" walks the same two steps as "Design/Web", and
    // each step is trimmed below.
    const QStringList steps = AText.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return QStringLiteral("\"%1\" names no app.").arg(AText);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString step = steps[i].trimmed();
        // The place names the path walked so far, or the team at the top level.
        const auto chosen = Choose(Candidates(*level), step, QStringLiteral("app or app set"),
                                   AppSetPlace(walked, AModel.CurrentTeam.Name));
        if (const QString* error = std::get_if<QString>(&chosen))
            return *error;
        TPagoraLvProject* project = level->at(std::get<qsizetype>(chosen)).get();
        walked << project->Name;
        // The last step must be an app, and every earlier one an app set to go down into.
        const bool last = i + 1 == steps.size();
        if (last && project->IsAppSet)
            return QStringLiteral("\"%1\" is an app set, not an app: name one of its apps after a \"/\".")
                .arg(walked.join(QLatin1Char('/')));
        if (last)
            return project;
        if (!project->IsAppSet)
            return QStringLiteral("\"%1\" is an app, not an app set: nothing lies below it.")
                .arg(walked.join(QLatin1Char('/')));
        level = &project->AppSets;
    }
    // Not reached: the last step always returns, and steps is never empty here.
    return QString();
}

} // namespace

TNamed<const TTeam> FindTeam(const QList<TTeam>& ATeams, const QString& AText) {
    QList<TCandidate> candidates;
    for (const TTeam& team : ATeams)
        candidates << TCandidate{team.ID, team.Name};
    const auto chosen = Choose(candidates, AText, QStringLiteral("team"), QString());
    if (const QString* error = std::get_if<QString>(&chosen))
        return *error;
    return &ATeams[std::get<qsizetype>(chosen)];
}

TNamed<TPagoraLvProject> FindApp(TPagoraModel& AModel, const QString& AText) {
    // A whole-text ID skips the path walk; an ID of an app set fails here instead of being tried
    // as a name.
    if (TPagoraLvProject* byID = AModel.FindProject(AText)) {
        if (byID->IsAppSet)
            return QStringLiteral("\"%1\" is an app set, not an app: name one of its apps.").arg(AText);
        return byID;
    }
    return WalkPath(AModel, AText);
}

TNamed<TPagoraPrototype> FindPrototype(TPagoraModel& AModel, const QString& AText) {
    QList<TCandidate> candidates;
    for (const auto& prototype : AModel.PrototypeList())
        candidates << TCandidate{prototype->ID, prototype->Name};
    const auto chosen = Choose(candidates, AText, QStringLiteral("prototype"),
                               QStringLiteral(" in the app \"%1\"").arg(AModel.CurrentProject().Name));
    if (const QString* error = std::get_if<QString>(&chosen))
        return *error;
    return AModel.PrototypeList().at(std::get<qsizetype>(chosen)).get();
}

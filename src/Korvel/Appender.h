#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace Korvel {

class ILoggingFormat;
class TLoggingEvent;

// A destination of log events. Appenders are shared: a logger's collection
// holds a reference, and so may anybody else.
class IAppender {
public:
    virtual ~IAppender() = default;
    virtual void Append(const TLoggingEvent& event) = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual void SetFormat(std::shared_ptr<ILoggingFormat> format) = 0;
    virtual std::shared_ptr<ILoggingFormat> GetFormat() const = 0;
};

// Base of the appenders: keeps the name and the format; Append hands the
// event to DoAppend, which each kind of appender implements.
class TAppender : public IAppender {
public:
    void Append(const TLoggingEvent& event) override { DoAppend(event); }
    QString GetName() const override { return FName; }
    void SetName(const QString& name) override { FName = name; }
    void SetFormat(std::shared_ptr<ILoggingFormat> format) override { FFormat = std::move(format); }
    std::shared_ptr<ILoggingFormat> GetFormat() const override { return FFormat; }

protected:
    virtual void DoAppend(const TLoggingEvent& event) = 0;

private:
    QString FName;
    std::shared_ptr<ILoggingFormat> FFormat;
};

// The ordered appenders of one logger. Appenders are matched by name
// ignoring letter case. Not locked: change it only while nobody logs through
// its logger.
class TAppendersCollection {
public:
    // Appends `appender` unless that same object is already in the list.
    void Add(std::shared_ptr<IAppender> appender);
    // Removes the first appender whose name matches; nothing when none does.
    void Delete(const QString& name);
    // The first appender whose name matches, or null.
    std::shared_ptr<IAppender> FindByName(const QString& name) const;

    const std::shared_ptr<IAppender>& GetAppender(int index) const;
    void SetAppender(int index, std::shared_ptr<IAppender> appender);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Releases every reference.
    void Clear();

private:
    std::vector<std::shared_ptr<IAppender>>::const_iterator Find(const QString& name) const;

    std::vector<std::shared_ptr<IAppender>> FItems;
};

} // namespace Korvel

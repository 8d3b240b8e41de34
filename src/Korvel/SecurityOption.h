#pragma once
// An option store whose whole file is encrypted, with a second, value-level
// encryption for single strings inside the document.

#include "Korvel/OptionBase.h"

#include <QString>

namespace Korvel {

// The file holds the document (indented UTF-8 JSON) encrypted by
// TDesUtil::EntryptStream with GetFilePassword(). Opening a file that is
// missing, cannot be decrypted or does not hold a JSON object replaces it
// with the default document, encrypted. Saving encrypts in memory and then
// replaces the file in one step, readable and writable by its owner only;
// a failed save leaves the previous file intact and logs
// "TSecurityOptionBase.Save <file name>  <message>" at level Error.
//
// Made like any store (see TAppOptionBase): TAppOptionBase::Create<T>(...).
class TSecurityOptionBase : public TAppOptionBase {
public:
    void Open() override;
    void Save() override;
    // Why the last save failed; empty when it succeeded.
    const QString& SaveError() const { return FSaveError; }

protected:
    TSecurityOptionBase() = default;

    // The constant passwords of the system, put together at run time:
    // 44 characters for the file, 40 for single values (of which DES uses
    // the first eight).
    virtual QString GetFilePassword() const;
    virtual QString GetFieldPassword() const;

    // DES-ECB of the value's UTF-8 bytes with the field password, as
    // lower-case hexadecimal text (a multiple of 16 digits; 16 for the empty
    // text). Trailing characters of code 1 to 8 do not survive the round
    // trip. The empty text for a value ending in the character of code 0.
    QString EncryptValue(const QString& value) const;
    // The reverse; the empty text for anything that is not hexadecimal or
    // does not decrypt to UTF-8 text. A trailing single digit is ignored.
    QString DecryptValue(const QString& hex) const;

private:
    QString FSaveError;
};

} // namespace Korvel

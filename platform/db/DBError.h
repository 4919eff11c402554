// Errors of the dataset model: EDatabaseError with the class library's texts, and the silent
// abort that an error handler's daAbort raises. Engine errors (EDBEngineError, a stack of code
// and message) derive from EDatabaseError; see platform/bde/EngineError.h.
#pragma once

#include "platform/rtl/Exceptions.h"

#include <QString>

namespace db
{

class EDatabaseError : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

// The class library's silent exception: stops an operation without a message.
class EAbort : public rtl::Exception
{
public:
    EAbort() : rtl::Exception(QStringLiteral("Operation aborted")) {}
};

// Raises EDatabaseError; with a component name the text starts with "Name: ", as the class
// library writes it.
[[noreturn]] void DatabaseError(const QString &message, const QString &componentName = QString());

// The class library's texts, for callers that compare or format them.
namespace msg
{
inline const char *FieldNotFound = "Field '%1' not found";
inline const char *NotEditing = "Dataset not in edit or insert mode";
inline const char *DataSetClosed = "Cannot perform this operation on a closed dataset";
inline const char *DataSetOpen = "Cannot perform this operation on an open dataset";
inline const char *DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline const char *DataSetReadOnly = "Cannot modify a read-only dataset";
inline const char *FieldRequired = "Field '%1' must have a value";
inline const char *FieldReadOnly = "Field '%1' cannot be modified";
inline const char *InvalidIntegerValue = "'%1' is not a valid integer value";
inline const char *InvalidFloatValue = "'%1' is not a valid floating point value";
inline const char *InvalidBoolValue = "'%1' is not a valid boolean value";
inline const char *InvalidDateTimeValue = "'%1' is not a valid date and time";
inline const char *FieldValueError = "Invalid value for field '%1'";
inline const char *IndexNotFound = "Index '%1' not found";
inline const char *NoIndexForFields = "No index for fields '%1'";
inline const char *ParamNotFound = "Parameter '%1' not found";
inline const char *DuplicateFieldName = "Duplicate field name '%1'";
inline const char *DuplicateIndexName = "Duplicate index name '%1'";
inline const char *NotInSetKey = "Dataset not in set key mode";
inline const char *CircularDataLink = "Circular datalinks are not allowed";
inline const char *BookmarkNotFound = "Record not found";
inline const char *NoFieldIndexes = "No index currently active";
inline const char *FieldIndexError = "Field index out of range";
inline const char *NoTableName = "Missing TableName property";
inline const char *ExprSyntax = "Filter expression incorrectly terminated or invalid: '%1'";
inline const char *ExprTooDeep = "Filter expression nested more than %2 levels deep: '%1'";
} // namespace msg

} // namespace db

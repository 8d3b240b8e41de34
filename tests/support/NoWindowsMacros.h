// Windows names its A/W functions by macros; these ones would rename the
// program's own members of the same name (TZipArchive::ReplaceFile,
// TLoggingEvent::GetMessage, ...) in a file that sees <windows.h>, which
// winsock2.h, httplib.h and curl.h include. Include this after them.
// No include guard: a later <windows.h> cannot bring the macros back (its own
// guard stops it), but a file may need this again after another header.
#ifdef _WIN32
#undef EncryptFile
#undef GetMessage
#undef MessageBox
#undef ReplaceFile
#undef SetPort
#undef StartService
#endif

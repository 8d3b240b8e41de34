; The Windows installer: a per-user install of the runnable folder that
; scripts/windows/build.sh makes, with a Start-menu shortcut, an entry in
; "Apps & features" and an uninstaller. Built by scripts/windows/installer.sh,
; which passes:
;   VERSION        the program's version (x.y.z)
;   OUTFILE        the installer to write
;   INSTALL_NSH    generated: SetOutPath/File lines for every file of the folder
;   UNINSTALL_NSH  generated: Delete/RMDir lines for exactly those files
;   SIZE_KB        the installed size in KiB
;   ICON           (optional) the program's icon
;
; Command line (besides NSIS's own /S and /D=):
;   /SILENT     no window, as /S; the program's update view starts a
;               downloaded installer with it
;   /WAIT=N     wait at most N seconds (default 30) for a running Pagora to end

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Pagora"
!define PUBLISHER "Lumivex"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pagora"
; The program holds this mutex while it runs (src/App/Applications.cpp).
!define INSTANCE_MUTEX "Lumivex_Pagora_7C41B2E9-58D0-4A6F-9E13-2B8D5F07A4C6"
!define DEFAULT_WAIT_SECONDS 30
; Exit codes: 1 cancelled by the user, 2 the program did not end in time.
!define EXIT_PROGRAM_RUNNING 2

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the previous version went, even a folder the user chose.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\pagora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var WaitSeconds

; Reads /SILENT and /WAIT=N from the command line; shared by the installer
; and the uninstaller ("un." for the latter).
!macro READ_OPTIONS un
Function ${un}ReadOptions
  ${${un}GetParameters} $0
  ClearErrors
  ${${un}GetOptions} $0 "/SILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  StrCpy $WaitSeconds ${DEFAULT_WAIT_SECONDS}
  ClearErrors
  ${${un}GetOptions} $0 "/WAIT=" $1
  ${IfNot} ${Errors}
    IntOp $WaitSeconds $1 + 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro READ_OPTIONS ""
!insertmacro READ_OPTIONS "un."

; Waits until no process holds the program's mutex: the program starts the
; installer and then ends itself, and its files cannot be replaced while it
; runs. A mutex that exists but may not be opened (the program runs elevated)
; counts as held. When it is still held after $WaitSeconds: a silent run ends
; with EXIT_PROGRAM_RUNNING before it has changed anything; otherwise the user
; may close the program and retry, or cancel.
!macro WAIT_FOR_PROGRAM un
Function ${un}WaitForProgram
  IntOp $R1 $WaitSeconds * 2
  StrCpy $R0 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r2 ?e'
    Pop $3
    ${If} $2 P<> 0
      System::Call 'kernel32::CloseHandle(p r2)'
    ${ElseIf} $3 <> 5 ; ERROR_ACCESS_DENIED
      Return
    ${EndIf}
    ${If} $R0 = 0
      DetailPrint "Waiting for ${PRODUCT} to end..."
    ${EndIf}
    ${If} $R0 >= $R1
      ${If} ${Silent}
        SetErrorLevel ${EXIT_PROGRAM_RUNNING}
        Quit
      ${EndIf}
      ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running.$\r$\n$\r$\nClose it, then choose Retry, or choose Cancel to stop." /SD IDCANCEL IDCANCEL`
        SetErrorLevel 1
        Quit
      ${EndIf}
      StrCpy $R0 0
    ${Else}
      Sleep 500
      IntOp $R0 $R0 + 1
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."

Function .onInit
  SetShellVarContext current
  Call ReadOptions
FunctionEnd

Section "Pagora" SecMain
  SectionIn RO
  Call WaitForProgram

  !include "${INSTALL_NSH}"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\pagora.exe" "" "$INSTDIR\pagora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pagora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
  Call un.ReadOptions
FunctionEnd

; Removes what the installer put there and nothing else: files the user (or
; a later version) added keep their folders, and the user's data in the
; roaming application folder is never touched.
Section "Uninstall"
  Call un.WaitForProgram

  !include "${UNINSTALL_NSH}"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The Tundrel installer: per user, without administrator rights, into %LOCALAPPDATA%\Programs\Tundrel.
; makensis -DVERSION=x.y.z -DTARGET=win32|win64 -DFILES=<folder with the program's files>
;          -DOUTFILE=<setup.exe> installer.nsi
; Silent with /S; the uninstaller keeps the radio's settings (user_radio.pzt) unless its box is ticked
; or it is given /REMOVESETTINGS.

!if "${TARGET}" == "win64"
    ; A 64-bit installer, so that it runs where only 64-bit Windows programs do.
    Target amd64-unicode
!else
    Unicode true
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "Tundrel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tundrel"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Tundrel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_FINISHPAGE_RUN "$INSTDIR\TUNDRELlite.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetShellVarContext current
FunctionEnd

Section "Tundrel" SecProgram
    SectionIn RO
    ; The shortcut's working folder is the output path: the install folder, where the radio keeps
    ; its settings.
    SetOutPath "$INSTDIR"
    File "${FILES}\TUNDRELlite.exe"
    File "${FILES}\fmodex.dll"
    File "${FILES}\readme.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Tundrel.lnk" "$INSTDIR\TUNDRELlite.exe" "" "$INSTDIR\TUNDRELlite.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tundrel"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\TUNDRELlite.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Tundrel" UnSecProgram
    SectionIn RO
    Delete "$SMPROGRAMS\Tundrel.lnk"
    ; The program's files and what its updates leave beside it; the settings stay.
    Delete "$INSTDIR\TUNDRELlite.exe"
    Delete "$INSTDIR\fmodex.dll"
    Delete "$INSTDIR\readme.txt"
    Delete "$INSTDIR\updaterlite.exe"
    Delete "$INSTDIR\TUNDRELlite.exe.old"
    Delete "$INSTDIR\TUNDREL.exe.old"
    Delete "$INSTDIR\last.bak"
    Delete "$INSTDIR\lastlite.pzt"
    Delete "$INSTDIR\uninstall.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Your settings (user_radio.pzt)" UnSecSettings
    Delete "$INSTDIR\user_radio.pzt"
SectionEnd

; Last: the folder goes only when nothing of the user's is left in it.
Section "-un.Folder"
    RMDir "$INSTDIR"
SectionEnd

; After the sections, whose numbers it uses.
Function un.onInit
    SetShellVarContext current
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVESETTINGS" $1
    IfErrors +2
    SectionSetFlags ${UnSecSettings} ${SF_SELECTED}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecSettings} "Also delete the station, volume and position the radio keeps."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

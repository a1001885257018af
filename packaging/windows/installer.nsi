; The Windows installer of Kittora: a per-user install into
; %LOCALAPPDATA%\Programs\Kittora (a folder the self-update can write), no
; administrator rights. Built by scripts/package-win.sh, which defines:
;   VERSION   the program's version (version.json)
;   SRC_DIR   the folder holding kittora.exe (and WebView2Loader.dll when shipped)
;   ICON      the application icon (.ico)
;   OUT_FILE  the installer to write
;   SIGN_SCRIPT  (optional) signs a file in place (scripts/authenticode.sh): the
;             uninstaller before it is packed, the installer once it is written
; Command line (besides NSIS's own /S for a silent install and /D=folder):
;   uninstaller /REMOVEDATA   also deletes the user's data folder (statistics,
;                             settings, clipboard history) in a silent uninstall
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifdef SIGN_SCRIPT
  !uninstfinalize '"${SIGN_SCRIPT}" "%1"' = 0
  !finalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define APP_NAME "Kittora"
!define SHORTCUT_NAME "Nimbi 桌宠"
!define PUBLISHER "Kittora 团队"
!define EXE_NAME "kittora.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kittora"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The value "start with Windows" writes (the program's own Run value).
!define RUN_VALUE "KittoraDeskPet"
; The program's data folder: %APPDATA%\<application id>; its pages' (WebView2's)
; under %LOCALAPPDATA%\<application id>.
!define DATA_FOLDER_NAME "io.kittora.Kittora"
; The Evergreen WebView2 runtime's client key, per machine (32-bit view) and per user.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${SHORTCUT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Kittora"
BrandingText "${APP_NAME} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "FileDescription" "${SHORTCUT_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "立即启动 ${SHORTCUT_NAME}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "卸载程序、开始菜单快捷方式和开机自动启动项。你的统计数据默认保留，下次安装后可继续使用。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; Asks a running copy in `folder` to quit (its orderly exit, with the final
; flush) and waits until it has ended; nothing happens when none runs.
!macro QuitRunningCopy folder
  ${If} ${FileExists} "${folder}\${EXE_NAME}"
    DetailPrint "正在关闭正在运行的 ${SHORTCUT_NAME}..."
    nsExec::Exec '"${folder}\${EXE_NAME}" --quit-running'
    Pop $0
  ${EndIf}
!macroend

; Whether the Evergreen WebView2 runtime is installed, as its documentation
; says to check: a client entry with a version other than 0.0.0.0.
Function WebView2Present
  StrCpy $0 ""
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Section "${SHORTCUT_NAME}" SecProgram
  SectionIn RO
  !insertmacro QuitRunningCopy "$INSTDIR"
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${SRC_DIR}\${EXE_NAME}"
  !if /FileExists "${SRC_DIR}\WebView2Loader.dll"
    File "${SRC_DIR}\WebView2Loader.dll"
  !endif
  ; A backup the self-update left behind belongs to no version any more.
  Delete "$INSTDIR\${EXE_NAME}.old"
  Delete "$INSTDIR\nimbi_update_staging.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${SHORTCUT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE_NAME}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call WebView2Present
  ${If} $0 == ""
    DetailPrint "未检测到 Microsoft Edge WebView2 运行时"
    MessageBox MB_YESNO|MB_ICONINFORMATION "${SHORTCUT_NAME} 需要 Microsoft Edge WebView2 运行时才能显示窗口，但这台电脑上还没有安装。$\r$\n$\r$\n请从微软官方页面下载并安装“常青版引导程序”，然后再启动 ${SHORTCUT_NAME}。$\r$\n$\r$\n现在打开下载页面吗？" /SD IDNO IDNO no_page
      ExecShell "open" "${WEBVIEW2_PAGE}"
    no_page:
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext current
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${SHORTCUT_NAME} 需要 64 位 Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

; --- Uninstaller ---

Section "un.${SHORTCUT_NAME}" UnSecProgram
  SectionIn RO
  !insertmacro QuitRunningCopy "$INSTDIR"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\${EXE_NAME}.old"
  Delete "$INSTDIR\nimbi_update_staging.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
SectionEnd

Section /o "un.同时删除我的统计数据" UnSecData
  RMDir /r "$APPDATA\${DATA_FOLDER_NAME}"
  RMDir /r "$LOCALAPPDATA\${DATA_FOLDER_NAME}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "删除程序文件、开始菜单快捷方式、卸载信息和开机自动启动项。"
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} "同时删除统计数据、设置、剪贴板历史和页面数据（$APPDATA\${DATA_FOLDER_NAME} 和 $LOCALAPPDATA\${DATA_FOLDER_NAME}）。不勾选时保留，重新安装后可继续使用。"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

// A UI Automation client as a Windows screen reader is one: it asks for the element of each of
// the given windows, listens for events on them, and writes what it reads of their controls.
// Qt's bridge raises announcements only for a client that has asked for a window's element and
// while one listens, so the desktop test keeps this running while it drives the program.
//
//   usage: rv93_uia_client REPORT STOP TITLE...
//
// REPORT (UTF-8) gets, for each window once it is found, "window TITLE TYPE NAME" and a line
// "control TITLE TYPE NAME" for every element below it (TYPE as UI Automation's
// control type name, or its number), then "listening"; while listening, "event ID TITLE" for
// each event heard. The client ends, with 0, once the file STOP exists; with 2 when a window is
// not found within a minute, 3 when UI Automation cannot be reached. Standard output is not
// used: Wine loses what a console program writes into a pipe.
#include <windows.h>

#include <initguid.h>
#include <ole2.h>
#include <uiautomation.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex reportLock;
FILE *report = nullptr;

std::string utf8(const wchar_t *text, int length = -1)
{
    if (!text)
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length == -1 && !out.empty())
        out.pop_back();
    return out;
}

void write(const std::string &line)
{
    std::lock_guard<std::mutex> hold(reportLock);
    std::fputs((line + "\n").c_str(), report);
    std::fflush(report);
}

std::string typeName(CONTROLTYPEID type)
{
    switch (type) {
    case UIA_ButtonControlTypeId: return "Button";
    case UIA_EditControlTypeId: return "Edit";
    case UIA_DocumentControlTypeId: return "Document";
    case UIA_ScrollBarControlTypeId: return "ScrollBar";
    case UIA_SliderControlTypeId: return "Slider";
    case UIA_WindowControlTypeId: return "Window";
    case UIA_PaneControlTypeId: return "Pane";
    case UIA_TextControlTypeId: return "Text";
    case UIA_GroupControlTypeId: return "Group";
    case UIA_CustomControlTypeId: return "Custom";
    case UIA_TitleBarControlTypeId: return "TitleBar";
    case UIA_MenuBarControlTypeId: return "MenuBar";
    case UIA_ThumbControlTypeId: return "Thumb";
    default: return std::to_string(type);
    }
}

// "TYPE NAME" of an element, each as UI Automation gives it now (no cache).
std::string describe(IUIAutomationElement *element)
{
    CONTROLTYPEID type = 0;
    BSTR name = nullptr;
    element->get_CurrentControlType(&type);
    element->get_CurrentName(&name);
    std::string text = typeName(type) + " " + utf8(name);
    SysFreeString(name);
    return text;
}

class EventHandler : public IUIAutomationEventHandler
{
public:
    explicit EventHandler(std::string title) : title(std::move(title)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IUIAutomationEventHandler)) {
            *object = static_cast<IUIAutomationEventHandler *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE HandleAutomationEvent(IUIAutomationElement *, EVENTID id) override
    {
        write("event " + std::to_string(id) + " " + title);
        return S_OK;
    }

private:
    std::atomic<ULONG> references{1};
    std::string title;
};

HWND findWindow(const std::wstring &title)
{
    for (int i = 0; i < 600; ++i) {
        if (HWND window = FindWindowW(nullptr, title.c_str()))
            return window;
        Sleep(100);
    }
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4) {
        std::fputs("usage: rv93_uia_client REPORT STOP TITLE...\n", stderr);
        return 1;
    }
    report = _wfopen(argv[1], L"w");
    if (!report)
        return 1;
    const std::wstring stop = argv[2];
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 3;
    IUIAutomation *automation = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(CUIAutomation), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IUIAutomation), reinterpret_cast<void **>(&automation)))) {
        write("no UI Automation");
        return 3;
    }

    std::vector<IUIAutomationElement *> elements;
    for (int i = 3; i < argc; ++i) {
        const std::string title = utf8(argv[i]);
        HWND window = findWindow(argv[i]);
        if (!window) {
            write("no window " + title);
            return 2;
        }
        IUIAutomationElement *element = nullptr;
        if (FAILED(automation->ElementFromHandle(window, &element)) || !element) {
            write("no element for " + title);
            return 3;
        }
        write("window " + title + " " + describe(element));
        // Every element below the window (Wine 10's tree walker does not go into Qt's
        // fragments; its FindAll does).
        IUIAutomationCondition *any = nullptr;
        automation->CreateTrueCondition(&any);
        IUIAutomationElementArray *found = nullptr;
        int count = 0;
        if (any && SUCCEEDED(element->FindAll(TreeScope_Descendants, any, &found)) && found)
            found->get_Length(&count);
        for (int k = 0; k < count; ++k) {
            IUIAutomationElement *control = nullptr;
            if (SUCCEEDED(found->GetElement(k, &control)) && control) {
                write("control " + title + " " + describe(control));
                control->Release();
            }
        }
        if (found)
            found->Release();
        if (any)
            any->Release();
        // What a screen reader listens for on a window: its text changing, its structure
        // changing, the focus moving inside it.
        for (EVENTID id : {UIA_Text_TextChangedEventId, UIA_StructureChangedEventId,
                           UIA_AutomationFocusChangedEventId, UIA_LiveRegionChangedEventId}) {
            auto *handler = new EventHandler(title);
            automation->AddAutomationEventHandler(id, element, TreeScope_Subtree, nullptr,
                                                  handler);
            handler->Release();
        }
        elements.push_back(element);
    }
    write("listening");
    while (GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(50);
    automation->RemoveAllEventHandlers();
    for (IUIAutomationElement *element : elements)
        element->Release();
    automation->Release();
    CoUninitialize();
    write("done");
    std::fclose(report);
    return 0;
}

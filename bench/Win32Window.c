/* The least a Windows program can do to show a window: register a class,
 * create the window, paint one line of text, and print PAINT at the first
 * paint. No Qt, no C++ runtime: under Wine its time from start to first
 * paint is what Wine costs any window, before any toolkit. */
#include <stdio.h>
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        TextOutW(dc, 8, 8, L"\x53d7\x4fe1", 2);
        EndPaint(window, &paint);
        puts("PAINT");
        fflush(stdout);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int main(void) {
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"bench_win32_window";
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowW(L"bench_win32_window", L"bench", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 582, 400, NULL, NULL, windowClass.hInstance, NULL);
    if (window == NULL) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

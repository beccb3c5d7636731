<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>tarvil::ui::Buttons</name>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>DOS Header</source>
        <translation>DOS Header</translation>
    </message>
    <message>
        <source>PE Header</source>
        <translation>PE Header</translation>
    </message>
    <message>
        <source>Section Header</source>
        <translation>Section Header</translation>
    </message>
    <message>
        <source>Показать Dump</source>
        <translation>Show Dump</translation>
    </message>
    <message>
        <source>Import Dir Table</source>
        <translation>Import Dir Table</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Структура…</source>
        <translation>Structure…</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::Columns</name>
    <message>
        <source>Физ</source>
        <translation>Phys</translation>
    </message>
    <message>
        <source>Вирт</source>
        <translation>Virt</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Значение</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>.0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F</source>
        <translation>.0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F</translation>
    </message>
    <message>
        <source>Симв</source>
        <translation>Chars</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::Dialogs</name>
    <message>
        <source>CSV-файл (*.csv)</source>
        <translation>CSV file (*.csv)</translation>
    </message>
    <message>
        <source>BIN-файл (*.bin)</source>
        <translation>BIN file (*.bin)</translation>
    </message>
    <message>
        <source>EXE-файл (*.exe)</source>
        <translation>EXE file (*.exe)</translation>
    </message>
    <message>
        <source>OBJ-файл (*.obj)</source>
        <translation>OBJ file (*.obj)</translation>
    </message>
    <message>
        <source>PE-файлы (*.exe *.dll *.sys *.efi *.ocx *.cpl *.scr *.drv)</source>
        <translation>PE files (*.exe *.dll *.sys *.efi *.ocx *.cpl *.scr *.drv)</translation>
    </message>
    <message>
        <source>Все файлы (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::ListView</name>
    <message>
        <source>Копировать строку</source>
        <translation>Copy Row</translation>
    </message>
    <message>
        <source>Копировать значение</source>
        <translation>Copy Value</translation>
    </message>
    <message>
        <source>Копировать таблицу</source>
        <translation>Copy Table</translation>
    </message>
    <message>
        <source>Копировать расшифровку</source>
        <translation>Copy Meaning</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::MainWindow</name>
    <message>
        <source>Тарвиль %1</source>
        <translation>Tarvil %1</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::NodeTreeModel</name>
    <message>
        <source>Предупреждения в узлах ниже</source>
        <translation>Warnings in the nodes below</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::ResourceView</name>
    <message>
        <source>№ %1: %2 × %3, %4 бит</source>
        <translation>No. %1: %2 × %3, %4 bits</translation>
    </message>
    <message>
        <source>Картинки</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>Картинка не декодируется</source>
        <translation>The picture does not decode</translation>
    </message>
    <message>
        <source>%1: не декодируется (%2 байт: %3)</source>
        <translation>%1: does not decode (%2 bytes: %3)</translation>
    </message>
    <message>
        <source>Картинка</source>
        <translation>Picture</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::SaveDialog</name>
    <message>
        <source>Сохранить данные</source>
        <translation>Save Data</translation>
    </message>
    <message>
        <source>Нач. адрес</source>
        <translation>Start addr</translation>
    </message>
    <message>
        <source>Кон. адрес</source>
        <translation>End addr</translation>
    </message>
    <message>
        <source>В файле</source>
        <translation>To file</translation>
    </message>
    <message>
        <source>CSV-файл</source>
        <translation>CSV file</translation>
    </message>
    <message>
        <source>BIN-файл</source>
        <translation>BIN file</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::StructureReader</name>
    <message>
        <source>Вычисляются: хеши и энтропия читают весь файл</source>
        <translation>Being worked out: the hashes and entropy read the whole file</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::StructureWindow</name>
    <message>
        <source>Показать в дампе</source>
        <translation>Show in Dump</translation>
    </message>
    <message>
        <source>Структура</source>
        <translation>Structure</translation>
    </message>
    <message>
        <source>Фильтр по имени и значению (Ctrl+F)</source>
        <translation>Filter by name and value (Ctrl+F)</translation>
    </message>
    <message>
        <source>Файл не открыт</source>
        <translation>No file open</translation>
    </message>
    <message>
        <source>Структура — %1</source>
        <translation>Structure — %1</translation>
    </message>
    <message>
        <source>%1 — не удалось прочитать</source>
        <translation>%1 — could not be read</translation>
    </message>
    <message>
        <source>Строк: %1 из %2</source>
        <translation>Rows: %1 of %2</translation>
    </message>
    <message>
        <source>Строк: %1</source>
        <translation>Rows: %1</translation>
    </message>
</context>
</TS>

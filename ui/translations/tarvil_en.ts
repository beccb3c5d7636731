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
    <name>tarvil::ui::BytesPane</name>
    <message>
        <source>Искать как</source>
        <translation>Find as</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>Текст ASCII</source>
        <translation>ASCII text</translation>
    </message>
    <message>
        <source>Текст UTF-16</source>
        <translation>UTF-16 text</translation>
    </message>
    <message>
        <source>Найти байты</source>
        <translation>Find bytes</translation>
    </message>
    <message>
        <source>Байты: 4D 5A, или текст (F3 — далее)</source>
        <translation>Bytes: 4D 5A, or text (F3: next)</translation>
    </message>
    <message>
        <source>Не байты в hex</source>
        <translation>Not hex bytes</translation>
    </message>
    <message>
        <source>Не текст ASCII</source>
        <translation>Not ASCII text</translation>
    </message>
    <message>
        <source>Не найдено</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>Найдено: %1</source>
        <translation>Found: %1</translation>
    </message>
    <message>
        <source>Поиск…</source>
        <translation>Searching…</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::BytesView</name>
    <message>
        <source>Байты</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>Копировать как hex</source>
        <translation>Copy as hex</translation>
    </message>
    <message>
        <source>Копировать как массив C</source>
        <translation>Copy as C array</translation>
    </message>
    <message>
        <source>Найти байты…</source>
        <translation>Find bytes…</translation>
    </message>
    <message>
        <source>Найти далее</source>
        <translation>Find next</translation>
    </message>
    <message>
        <source>Физ</source>
        <translation>Phys</translation>
    </message>
    <message>
        <source>Симв</source>
        <translation>Chars</translation>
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
    <name>tarvil::ui::FileMapView</name>
    <message>
        <source>Карта файла</source>
        <translation>File map</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Образ</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Энтропия</source>
        <translation>Entropy</translation>
    </message>
    <message>
        <source>Заголовки</source>
        <translation>Headers</translation>
    </message>
    <message>
        <source>Секция %1: %2</source>
        <translation>Section %1: %2</translation>
    </message>
    <message>
        <source>Каталог %1</source>
        <translation>Directory %1</translation>
    </message>
    <message>
        <source>Оверлей</source>
        <translation>Overlay</translation>
    </message>
    <message>
        <source>В файле: нет байтов</source>
        <translation>In the file: no bytes</translation>
    </message>
    <message>
        <source>В образе: RVA %1–%2</source>
        <translation>In the image: RVA %1–%2</translation>
    </message>
    <message>
        <source>В образе: не отображается</source>
        <translation>In the image: not mapped</translation>
    </message>
    <message>
        <source>Энтропия у %1: %2 бит на байт</source>
        <translation>Entropy at %1: %2 bits a byte</translation>
    </message>
    <message>
        <source>В файле: %1–%2, размер %3</source>
        <translation>In the file: %1–%2, size %3</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::FoundModel</name>
    <message>
        <source>Узел</source>
        <translation>Node</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Значение</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::GoToBox</name>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Адрес как</source>
        <translation>Address as</translation>
    </message>
    <message>
        <source>Смещение</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>Перейти</source>
        <translation>Go to</translation>
    </message>
    <message>
        <source>за концом файла</source>
        <translation>past the end of the file</translation>
    </message>
    <message>
        <source>секция %1: %2</source>
        <translation>section %1: %2</translation>
    </message>
    <message>
        <source>заголовки</source>
        <translation>headers</translation>
    </message>
    <message>
        <source>ни в одной секции</source>
        <translation>in no section</translation>
    </message>
    <message>
        <source>, нули, которых нет в файле</source>
        <translation>, zeros the file does not hold</translation>
    </message>
    <message>
        <source>Смещение %1, RVA %2, VA %3: %4</source>
        <translation>Offset %1, RVA %2, VA %3: %4</translation>
    </message>
    <message>
        <source>Не адрес в hex: %1</source>
        <translation>Not a hex address: %1</translation>
    </message>
    <message>
        <source>Перейти: адрес в hex (Ctrl+G)</source>
        <translation>Go to: a hex address (Ctrl+G)</translation>
    </message>
    <message>
        <source>Адрес в hex; rva, va или off после него говорит, что это за адрес</source>
        <translation>A hex address; rva, va or off after it says which kind it is</translation>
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
    <message>
        <source>Ищутся: строки читают весь файл</source>
        <translation>Being found: the strings read the whole file</translation>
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
    <message>
        <source>&amp;Файл</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Сохранить всё как &amp;JSON…</source>
        <translation>Save everything as &amp;JSON…</translation>
    </message>
    <message>
        <source>Сохранить узел как &amp;CSV…</source>
        <translation>Save node as CS&amp;V…</translation>
    </message>
    <message>
        <source>Сохранить узел как &amp;текст…</source>
        <translation>Save node as &amp;text…</translation>
    </message>
    <message>
        <source>&amp;Прочитать снова</source>
        <translation>&amp;Read again</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>&amp;Поиск</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <source>&amp;Фильтр строк узла</source>
        <translation>&amp;Filter the node’s rows</translation>
    </message>
    <message>
        <source>Поиск по &amp;всем узлам</source>
        <translation>Search &amp;all nodes</translation>
    </message>
    <message>
        <source>Сохранить структуру как JSON</source>
        <translation>Save the structure as JSON</translation>
    </message>
    <message>
        <source>JSON Lines (*.jsonl *.json)</source>
        <translation>JSON Lines (*.jsonl *.json)</translation>
    </message>
    <message>
        <source>Не удалось сохранить %1: %2</source>
        <translation>Could not save %1: %2</translation>
    </message>
    <message>
        <source>Сохранить узел как CSV</source>
        <translation>Save the node as CSV</translation>
    </message>
    <message>
        <source>CSV-файл (*.csv)</source>
        <translation>CSV file (*.csv)</translation>
    </message>
    <message>
        <source>Сохранить узел как текст</source>
        <translation>Save the node as text</translation>
    </message>
    <message>
        <source>Текст (*.txt)</source>
        <translation>Text (*.txt)</translation>
    </message>
    <message>
        <source>Перейти к &amp;адресу</source>
        <translation>&amp;Go to an address</translation>
    </message>
</context>
<context>
    <name>tarvil::ui::TreeSearch</name>
    <message>
        <source>Поиск</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Поиск по всем узлам, по имени и значению (Ctrl+Shift+F)</source>
        <translation>Search every node by name and value (Ctrl+Shift+F)</translation>
    </message>
    <message>
        <source>Найдено</source>
        <translation>Found</translation>
    </message>
    <message>
        <source>Найдено строк: %1, показаны первые %2</source>
        <translation>Rows found: %1, the first %2 shown</translation>
    </message>
    <message>
        <source>Найдено строк: %1</source>
        <translation>Rows found: %1</translation>
    </message>
</context>
</TS>

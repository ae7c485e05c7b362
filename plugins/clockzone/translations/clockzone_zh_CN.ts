<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DrwClockIMage</name>
    <message>
        <source>lunar</source>
        <translation>一二三四五六七八九十农历年月日初正</translation>
    </message>
    <message>
        <source>dateCh</source>
        <translation>年月日</translation>
    </message>
    <message>
        <source>timech</source>
        <translation>时分秒</translation>
    </message>
</context>
<context>
    <name>Clockzone</name>
    <message>
        <source>Clock</source>
        <translation>时钟</translation>
    </message>
    <message>
        <source>BeiJing</source>
        <translation>北京</translation>
    </message>
</context>
</TS>

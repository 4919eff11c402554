// Result and report grids show each column at the width its contents need and share a wider
// window out among the columns, so that widening the window widens the columns.
#pragma once

#include <QList>
#include <QSize>

class QTableView;
class QWidget;

// Takes the columns' present widths as their natural widths and from now on spreads the part
// of the view's width beyond their sum over the visible columns, in proportion to those widths
// (a narrower view scrolls). A column the user sizes keeps that size as its natural width. Call
// again after the widths were set anew.
void SpreadColumnsOverView(QTableView *AGrid);

// The size a grid needs to show all its columns and rows without scrolling.
QSize GridContentSize(const QTableView *AGrid);
// Makes a window that is being shown large enough for its grids (stacked one above the other)
// to show their contents, within the screen's free area; it never shrinks the window.
void GrowWindowForGrids(QWidget *AWindow, const QList<QTableView *> &AStackedGrids);
